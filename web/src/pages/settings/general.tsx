import { IconButton } from "../../components/icon_button";
import { HardDriveIcon } from "../../components/icons";
import { ServiceBadge } from "../../components/service_badge";
import { appVersion } from "../../settings";
import { english, sourceTitle, tr } from "../../state/core/i18n";
import { pullLibrary } from "../../state/library/library";
import { labelText, platformLabels, pref } from "../../state/core/prefs";
import { checkForUpdate, runUpdate } from "../../state/account/session";
import { choosePlatform } from "../../state/shell/settings";
import { settingsOrder, sourceOfPlatform } from "../../state/core/sources";
import { openPage, showToast, state } from "../../state/core/ui_state";
import { insideShell } from "../../state/shell/window";
import { ChoiceGroup, ChoiceRow, Group, Heading, Row, SwitchRow } from "./controls";
import { autostartNote } from "../../state/shell/system_name";

function Flag({ english: en }: { english: boolean }) {
  return en ? (
    <svg width="24" height="16" viewBox="0 0 24 16" aria-hidden="true">
      <rect width="24" height="16" rx="2" fill="#1f3f8f" />
      <path d="M0 0l24 16M24 0 0 16" stroke="#fff" stroke-width="3" />
      <path d="M12 0v16M0 8h24" stroke="#fff" stroke-width="5" />
      <path d="M12 0v16M0 8h24" stroke="#cf1f2e" stroke-width="3" />
    </svg>
  ) : (
    <svg width="24" height="16" viewBox="0 0 24 16" aria-hidden="true">
      <rect width="24" height="16" rx="2" fill="#fff" />
      <rect y="5.33" width="24" height="5.34" fill="#1c57a5" />
      <rect y="10.67" width="24" height="5.33" rx="2" fill="#d52b1e" />
    </svg>
  );
}

function UpdateRow() {
  const update = state.update;
  if (update?.available) {
    const notes = update.notes ? " · " + update.notes : "";
    return (
      <Row
        label={tr("Обновления", "Updates")}
        sub={tr("Доступна версия v", "Available v") + (update.latest ?? "") + notes}
      >
        <button type="button" class="soft" disabled={state.updating} onClick={() => void runUpdate()}>
          {state.updating ? tr("Загрузка…", "Downloading…") : tr("Обновить", "Update now")}
        </button>
      </Row>
    );
  }
  return (
    <Row
      label={tr("Обновления", "Updates")}
      sub={tr("Текущая версия · v", "Current version · v") + (update?.current || appVersion)}
    >
      <button type="button" class="soft" disabled={!insideShell()} onClick={() => void checkForUpdate()}>
        {tr("Проверить", "Check")}
      </button>
    </Row>
  );
}

export function GeneralSection() {
  const source = sourceOfPlatform(pref("platform"));
  const signedIn = state.token !== "";
  return (
    <>
      <Group>
        <Row label={tr("Язык приложения", "App language")} sub={tr("Русский или English", "Russian or English")}>
          <ChoiceGroup
            keyName="lang"
            class="flags"
            options={[<Flag english />, <Flag english={false} />]}
            titles={["English", "Русский"]}
          />
        </Row>
        <Row
          stacked
          label={`${tr("Платформа", "Source")} · ${sourceTitle(source)}`}
          sub={
            source === "all"
              ? tr("Поиск по всем доступным каталогам", "Search all available catalogs")
              : tr("Искать только здесь", "Search here only")
          }
        >
          <ChoiceGroup
            keyName="platform"
            class="platforms"
            options={settingsOrder.map((source) => (
              <ServiceBadge source={source} />
            ))}
            titles={platformLabels.map((label) => labelText(label, english()))}
            onPick={choosePlatform}
          />
        </Row>
      </Group>
      <Heading>{tr("Медиатека", "Library")}</Heading>
      <Group>
        <Row
          label={tr("Предпочтения артистов", "Artist preferences")}
          sub={tr("Выбрано артистов · ", "Selected artists · ") + state.lib.Artists.length}
        >
          <button type="button" class="soft" onClick={() => openPage("artists")}>
            {tr("Открыть", "Open")}
          </button>
        </Row>
        <ChoiceRow
          label={tr("Добавление", "Playlist insertion")}
          sub={tr("Куда встаёт трек, добавленный в плейлист", "Where a newly added track is placed")}
          keyName="append"
        />
        <Row
          label={tr("Синхронизировать", "Sync library")}
          sub={
            signedIn
              ? tr("Медиатека с других устройств", "Library across your devices")
              : tr("Сейчас открыт гостевой профиль", "Currently using guest profile")
          }
        >
          <IconButton label={tr("Синхронизировать", "Sync")} onClick={() => pullLibrary().catch(showToast)}>
            <span class="refresh">⟳</span>
          </IconButton>
        </Row>
        <Row
          label={tr("Общий кеш треков", "Local track cache")}
          sub={tr("Файлы хранятся только на устройстве", "Files are stored locally on this device")}
        >
          <span class="rowIcon">
            <HardDriveIcon size={20} />
          </span>
        </Row>
      </Group>
      <Heading>{tr("Запуск", "Startup")}</Heading>
      <Group>
        <SwitchRow keyName="autostart" label={tr("Автозапуск", "Launch at startup")} sub={autostartNote()} />
        <SwitchRow
          keyName="autoUpdate"
          label={tr("Автообновление", "Auto-update")}
          sub={tr(
            "Автоматически проверять новые версии при запуске",
            "Automatically check for new versions on startup",
          )}
        />
        <UpdateRow />
        <SwitchRow
          keyName="tray"
          label={tr("Сворачивать в трей", "Minimize to tray")}
          sub={tr(
            "Крестик прячет окно в трей, музыка играет дальше",
            "Close button hides window to tray while music keeps playing",
          )}
        />
        <ChoiceRow
          stacked
          label={tr("Экономия ресурсов", "Power saving")}
          sub={tr("Когда упрощать эффекты", "When to reduce visual effects")}
          keyName="economy"
        />
      </Group>
    </>
  );
}
