import { sources, ALL_SOURCES, CATALOG_SOURCE, DEVICE_SOURCE } from "../state/sources";
import { HardDriveIcon, LayersIcon } from "./icons";

const initials: Record<number, string> = { 0: "D", 1: "SC", 2: "S", 4: "VK", 5: "YT", 8: "W", 10: "A", 11: "YM", 12: "IA", 13: "B" };

export function ServiceBadge({ source }: { source: number }) {
  const s = sources[source] ?? sources[ALL_SOURCES];
  let mark;
  if (source === 3) mark = <img src="/yandex-music.svg" width={21} height={21} alt="" />;
  else if (source === CATALOG_SOURCE) mark = <img src="/mark.svg" width={20} height={20} alt="" />;
  else if (source === DEVICE_SOURCE) mark = <HardDriveIcon size={18} />;
  else if (source === ALL_SOURCES) mark = <LayersIcon size={18} />;
  else
    mark = (
      <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
        <circle cx="10" cy="10" r="9" fill="currentColor" />
        <text x="10" y="13.5" text-anchor="middle" font-size={initials[source]?.length > 1 ? 7.5 : 10} font-weight="700" fill="#060606" font-family="sans-serif">
          {initials[source] ?? "?"}
        </text>
      </svg>
    );
  return (
    <span class="service" style={{ color: s.color }} title={s.name}>
      {mark}
    </span>
  );
}
