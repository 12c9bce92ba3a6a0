import { useEffect, useRef } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { CloseIcon, CollapseIcon, OutwardIcon, ReloadIcon } from "../components/icons";
import { ServiceBadge } from "../components/service_badge";
import { sourceTitle, tr } from "../state/core/i18n";
import { browser } from "../state/core/provider_links";
import { proxyMode } from "../state/core/prefs";
import { streamingAllowed } from "../state/shell/transport";
import { openPage, showToast, state } from "../state/core/ui_state";
import { closeStation, placeStation, sendPanelCommand, stationCovered } from "./station";

// The service's own player on the player page: the shell lays it over the host
// box while the panel is shown and uncovered, and hides it otherwise.
export function StationPanel() {
  const station = state.station;
  const box = useRef<HTMLDivElement>(null);
  const covered = stationCovered();
  useEffect(() => {
    if (!station || covered) return;
    const place = () => placeStation(station, box.current, false);
    const observer = new ResizeObserver(place);
    if (box.current) observer.observe(box.current);
    window.addEventListener("resize", place);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", place);
      void sendPanelCommand("hide");
    };
  }, [station, covered]);
  if (!station) return null;
  const name = sourceTitle(station.source);
  return (
    <section class="stationPanel">
      <header>
        <IconButton label={tr("Свернуть плеер", "Minimize player")} onClick={() => openPage("home")}>
          <CollapseIcon />
        </IconButton>
        <ServiceBadge source={station.source} />
        <span class="names">
          <b>{station.title}</b>
          <span class="muted">
            {name} ·{" "}
            {proxyMode(streamingAllowed()) === 2 ? tr("Франкфурт", "Frankfurt") : tr("Веб-плеер", "Web player")}
          </span>
        </span>
        <IconButton label={tr("Перезагрузить", "Reload")} onClick={() => placeStation(station, box.current, true)}>
          <ReloadIcon />
        </IconButton>
        <IconButton label={tr("Открыть в браузере", "Open in browser")} onClick={() => browser(station.link)}>
          <OutwardIcon />
        </IconButton>
        <IconButton label={tr("Закрыть ", "Close ") + name} onClick={() => closeStation().catch(showToast)}>
          <CloseIcon />
        </IconButton>
      </header>
      <div class="stationHost" ref={box} />
      <p class="muted">
        {tr(
          "Для полного воспроизведения войдите в свой аккаунт на площадке. Управление треком находится в её плеере.",
          "Sign in to your provider for full playback. Use the controls in its player.",
        )}
      </p>
    </section>
  );
}
