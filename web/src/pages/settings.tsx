import type { ComponentChildren } from "preact";
import { insideShell, host } from "../api/host";
import { IconButton } from "../components/icon_button";
import { ServiceBadge } from "../components/service_badge";
import { HouseIcon } from "../components/icons";
import { sectionTitle, settingsSections, sourceTitle, tr } from "../state/i18n";
import { pullLibrary } from "../state/library";
import { PREFS, labelText, platformLabels, pref, setPref, type PrefKey } from "../state/prefs";
import { ALL_SOURCES, sourceOfPlatform, sourceOrder, sources } from "../state/sources";
import { english } from "../state/i18n";
import { notifyChange, openModal, openPage, showToast, state } from "../state/ui_state";

function write(key: PrefKey, value: unknown): void {
  try {
    setPref(key, value);
  } catch (error) {
    showToast(error);
  }
}

function Row(props: { label: string; sub?: string; children?: ComponentChildren; stacked?: boolean }) {
  return (
    <div class={"settingRow" + (props.stacked ? " stacked" : "")}>
      <div class="texts">
        <b>{props.label}</b>
        {props.sub && <small class="muted">{props.sub}</small>}
      </div>
      <div class="control">{props.children}</div>
    </div>
  );
}

function Switch({ keyName, label, onToggle }: { keyName: PrefKey; label: string; onToggle?: (on: boolean) => void }) {
  const on = Boolean(pref(keyName));
  return (
    <button type="button" role="switch" aria-checked={on} aria-label={label} class={"switch" + (on ? " on" : "")} onClick={() => (onToggle ? onToggle(!on) : write(keyName, !on))}>
      <span />
    </button>
  );
}

function Choice({ keyName }: { keyName: PrefKey }) {
  const entry = PREFS[keyName];
  if (entry.kind !== "index") return null;
  const current = pref(keyName);
  return (
    <div class="choice">
      {entry.labels.map((label, i) => (
        <button type="button" key={i} aria-pressed={current === i} class={current === i ? "active" : ""} onClick={() => write(keyName, i)}>
          {labelText(label, english())}
        </button>
      ))}
    </div>
  );
}

async function toggleAutostart(on: boolean): Promise<void> {
  const shell = host();
  if (!shell) {
    showToast("Доступно в приложении Windows");
    return;
  }
  try {
    await (on ? shell.autostart.enable() : shell.autostart.disable());
    setPref("autostart", on);
  } catch (error) {
    showToast(error);
  }
}

function GeneralPage() {
  const source = sourceOfPlatform(pref("platform"));
  const signedIn = state.token !== "";
  return (
    <>
      <div class="group">
        <Row label={tr("Язык приложения", "App language")} sub={tr("Русский или English", "Russian or English")}>
          <div class="choice">
            {(["English", "Русский"] as const).map((title, value) => (
              <button type="button" key={title} title={title} aria-pressed={pref("lang") === value} class={pref("lang") === value ? "active" : ""} onClick={() => write("lang", value)}>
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
                onClick={() => {
                  write("platform", place);
                  state.source = number;
                  notifyChange();
                }}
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
          <Switch keyName="autostart" label={tr("Автозапуск", "Launch at startup")} onToggle={(on) => void toggleAutostart(on)} />
        </Row>
        <Row label={tr("Автообновление", "Auto-update")} sub={tr("Автоматически проверять новые версии при запуске", "Automatically check for new versions on startup")}>
          <Switch keyName="autoUpdate" label={tr("Автообновление", "Auto-update")} />
        </Row>
        <Row label={tr("Сворачивать в трей", "Minimize to tray")}>
          <Switch keyName="tray" label={tr("Сворачивать в трей", "Minimize to tray")} />
        </Row>
      </div>
      {!insideShell() && <p class="muted small">{`Текущая версия · v0.3.3`}</p>}
    </>
  );
}

export function SettingsPage() {
  const section = state.section;
  return (
    <div class="page settings">
      <aside class="sections">
        <div class="who">
          <IconButton label={tr("К главной", "Back to home")} onClick={() => openPage("home")}>
            <HouseIcon size={20} />
          </IconButton>
          <span>
            <b>{"@" + state.name}</b>
            <small class="muted">Vellomar</small>
          </span>
          <IconButton label={tr("Выйти", "Sign out")} onClick={() => openModal("Выйти")}>
            <span>⎋</span>
          </IconButton>
        </div>
        {settingsSections.map((name) => (
          <button
            type="button"
            key={name}
            class={"section" + (name === section ? " active" : "") + (["Вид", "Интеграции", "Приватность"].includes(name) ? " gap" : "")}
            onClick={() => {
              state.section = name;
              notifyChange();
            }}
          >
            {sectionTitle(name)}
          </button>
        ))}
      </aside>
      <section class="panel">
        <h1>{sectionTitle(section)}</h1>
        {section === "Общее" ? <GeneralPage /> : <p class="muted">{tr("Раздел появится в следующей версии", "This section is coming in a later version")}</p>}
      </section>
    </div>
  );
}
