import { IconButton } from "../../components/icon_button";
import { ServiceBadge } from "../../components/service_badge";
import { appVersion } from "../../settings";
import { english, sourceTitle, tr } from "../../state/i18n";
import { pullLibrary } from "../../state/library";
import { labelText, platformLabels, pref } from "../../state/prefs";
import { choosePlatform, writePref } from "../../state/settings";
import { ALL_SOURCES, sourceOfPlatform, sourceOrder, sources } from "../../state/sources";
import { openPage, showToast, state } from "../../state/ui_state";
import { insideShell, switchAutostart } from "../../state/window";
import { Choice, Row, Switch } from "./controls";

export function GeneralSection() {
  const source = sourceOfPlatform(pref("platform"));
  const signedIn = state.token !== "";
  return (
    <>
      <div class="group">
        <Row label={tr("Язык приложения", "App language")} sub={tr("Русский или English", "Russian or English")}>
          <div class="choice">
            {(["English", "Русский"] as const).map((title, value) => (
              <button type="button" key={title} title={title} aria-pressed={pref("lang") === value} class={pref("lang") === value ? "active" : ""} onClick={() => writePref("lang", value)}>
                {value === 0 ? "EN" : "RU"}
              </button>
            ))}
          </div>
        </Row>
        <Row
          stacked
          label={`${tr("Платформа", "Source")} · ${sourceTitle(sources[source].name)}`}
          sub={source === ALL_SOURCES ? tr("Поиск по всем доступным каталогам", "Search all available catalogs") : tr("Искать только здесь", "Search here only")}
        >
          <div class="platforms">
            {sourceOrder.map((number, place) => (
              <button
                type="button"
                key={number}
                title={labelText(platformLabels[place], english())}
                aria-pressed={source === number}
                class={source === number ? "active" : ""}
                onClick={() => choosePlatform(place)}
              >
                <ServiceBadge source={number} />
              </button>
            ))}
          </div>
        </Row>
      </div>
      <h3>{tr("Медиатека", "Library")}</h3>
      <div class="group">
        <Row label={tr("Предпочтения артистов", "Artist preferences")} sub={tr("Выбрано артистов · ", "Selected artists · ") + state.lib.Artists.length}>
          <button type="button" class="soft" onClick={() => openPage("artists")}>
            {tr("Открыть", "Open")}
          </button>
        </Row>
        <Row label={tr("Добавление", "Playlist insertion")} sub={tr("Куда встаёт трек, добавленный в плейлист", "Where a newly added track is placed")}>
          <Choice keyName="append" />
        </Row>
        <Row
          label={tr("Синхронизировать", "Sync library")}
          sub={signedIn ? tr("Медиатека с других устройств", "Library across your devices") : tr("Сейчас открыт гостевой профиль", "Currently using guest profile")}
        >
          <IconButton label={tr("Синхронизировать", "Sync")} onClick={() => pullLibrary().catch(showToast)}>
            <span class="refresh">⟳</span>
          </IconButton>
        </Row>
      </div>
      <h3>{tr("Запуск", "Startup")}</h3>
      <div class="group">
        <Row label={tr("Автозапуск", "Launch at startup")} sub={tr("Vellomar открывается при запуске Windows", "Open Vellomar when Windows starts")}>
          <Switch keyName="autostart" label={tr("Автозапуск", "Launch at startup")} onToggle={(on) => void switchAutostart(on)} />
        </Row>
        <Row label={tr("Автообновление", "Auto-update")} sub={tr("Автоматически проверять новые версии при запуске", "Automatically check for new versions on startup")}>
          <Switch keyName="autoUpdate" label={tr("Автообновление", "Auto-update")} />
        </Row>
        <Row label={tr("Сворачивать в трей", "Minimize to tray")}>
          <Switch keyName="tray" label={tr("Сворачивать в трей", "Minimize to tray")} />
        </Row>
      </div>
      {!insideShell() && <p class="muted small">{`Текущая версия · v${appVersion}`}</p>}
    </>
  );
}
