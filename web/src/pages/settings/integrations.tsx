import { DiscordIcon, LastfmIcon, ObsIcon } from "../../components/icons";
import { tr } from "../../state/core/i18n";
import { pref } from "../../state/core/prefs";
import { createObsSource, obsAddress, storePref } from "../../state/shell/settings";
import { insideShell } from "../../state/shell/window";
import { ChoiceRow, Group, Row, SwitchRow } from "./controls";

function ObsSource() {
  if (!pref("obs")) {
    return (
      <button type="button" class="white wide" data-pref="obs" onClick={() => void createObsSource()}>
        Создать
      </button>
    );
  }
  return (
    <div class="obsSource" data-pref="obs">
      <input readOnly value={obsAddress()} aria-label="OBS" onClick={(event) => event.currentTarget.select()} />
      <button type="button" class="soft wide" onClick={() => storePref("obs", false)}>
        Отключить
      </button>
    </div>
  );
}

export function IntegrationsSection() {
  const outside = !insideShell();
  return (
    <>
      <Group>
        <SwitchRow
          icon={<DiscordIcon />}
          keyName="discord"
          label="Discord Rich Presence"
          sub={tr(
            "Слушает Vellomar · трек, прогресс и кнопка Vellomar",
            "Listening to Vellomar · track, progress & Vellomar button",
          )}
          disabled={outside}
        />
        <SwitchRow
          keyName="rpcArt"
          label={tr("Кастомная обложка", "Track artwork")}
          sub={tr("Обложка трека в статусе", "Show track cover in Discord status")}
          disabled={outside}
        />
        <SwitchRow
          keyName="rpcTime"
          label={tr("Прогресс воспроизведения", "Playback progress")}
          sub={tr("Полоска времени трека в статусе", "Show elapsed/remaining time in status")}
          disabled={outside}
        />
      </Group>
      <Group>
        <Row icon={<LastfmIcon />} label="Last.fm" sub="Не подключено">
          <button type="button" class="soft" disabled>
            Подключить
          </button>
        </Row>
        <SwitchRow
          keyName="lastHistory"
          label="История прослушиваний"
          sub="Отправлять прослушанные треки в Last.fm"
          disabled
        />
        <SwitchRow keyName="lastNow" label="Сейчас играет" sub="Текущий трек в профиле" disabled />
      </Group>
      <Group>
        <Row icon={<ObsIcon />} label="OBS Studio" sub="Виджет текущего трека для трансляций" />
        <ChoiceRow label="Размер плашки" sub="Насколько большая плашка на трансляции" keyName="compact" />
        <SwitchRow keyName="hidePaused" label="Скрывать при паузе" sub="Плашка пропадает с трансляции на паузе" />
        <Row stacked>
          <ObsSource />
        </Row>
      </Group>
    </>
  );
}
