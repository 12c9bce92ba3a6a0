import { IconButton } from "../components/icon_button";
import { CloseIcon, OutwardIcon } from "../components/icons";
import { ServiceBadge } from "../components/service_badge";
import { sourceTitle, tr } from "../state/core/i18n";
import { browser } from "../state/core/provider_links";
import { state } from "../state/core/ui_state";
import { closeWidget } from "./open";
import { provider } from "./recognise";

// The link whose embed frame is shown, when one is.
export function shownWidget() {
  const found = provider(state.original);
  return found && state.embed !== "" && found.frame === state.embed ? found : null;
}

// The embed frame of a service link on the player page.
export function Widget() {
  const found = shownWidget();
  if (!found) return null;
  const name = sourceTitle(found.source);
  return (
    <section class="widget">
      <header>
        <ServiceBadge source={found.source} />
        <b>{name}</b>
        <button type="button" class="soft pill" onClick={() => browser(found.link)}>
          <OutwardIcon /> {tr("Открыть в браузере", "Open in browser")}
        </button>
        <IconButton label={tr("Закрыть виджет", "Close widget")} onClick={closeWidget}>
          <CloseIcon />
        </IconButton>
      </header>
      <iframe
        title={name}
        src={state.embed}
        sandbox="allow-scripts allow-same-origin allow-presentation"
        allow="autoplay; encrypted-media; fullscreen; picture-in-picture"
      />
      <p class="muted">
        {tr(
          "Длительность и доступ к записи определяет сервис. Если требуется вход, откройте ссылку в браузере.",
          "Playback duration and access are controlled by the provider. If sign-in is required, open the link in your browser.",
        )}
      </p>
    </section>
  );
}
