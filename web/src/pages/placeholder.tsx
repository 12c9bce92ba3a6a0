import { tr } from "../state/core/i18n";

const titles: Record<string, [string, string]> = {};

// Pages whose views come with their own features show their frame meanwhile.
export function PlaceholderPage({ page }: { page: string }) {
  const [ru, en] = titles[page] ?? [page, page];
  return (
    <div class="page">
      <h1>{tr(ru, en)}</h1>
      <p class="muted">{tr("Выберите музыку", "Pick some music")}</p>
    </div>
  );
}
