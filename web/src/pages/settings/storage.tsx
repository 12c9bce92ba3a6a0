import { useState } from "preact/hooks";
import { CheckIcon } from "../../components/icons";
import { clearCache } from "../../state/device/downloads";
import { cacheLimit, localCopyBytes, megabytes, usedCacheBytes } from "../../state/core/cache";
import { optionLabel } from "../../state/core/prefs";
import { clearSearchHistory, resetSpeed } from "../../state/shell/settings";
import { showToast } from "../../state/core/ui_state";
import { ChoiceRow, Group, Heading, Row, SwitchRow } from "./controls";

function Tick(props: { label: string; bytes: number; ticked: boolean; disabled?: boolean; onToggle?: () => void }) {
  return (
    <button
      type="button"
      role="checkbox"
      class={"tick" + (props.ticked ? " on" : "")}
      aria-checked={props.ticked}
      disabled={props.disabled ?? false}
      onClick={props.onToggle}
    >
      <span class="box">{props.ticked && <CheckIcon size={14} />}</span>
      <span>{props.label}</span>
      <small class="muted">{`${megabytes(props.bytes)} МБ`}</small>
    </button>
  );
}

// Texts here are Russian in both languages.
export function StorageSection() {
  // Unticked each time the page is shown.
  const [withLocal, setWithLocal] = useState(false);
  const total = usedCacheBytes();
  const local = localCopyBytes();
  // The ring's share of the limit; "∞" shows an empty ring.
  const share = Math.min(1, total / cacheLimit());
  const clearing = withLocal ? total : total - local;
  return (
    <>
      <div class="group storageSummary">
        <div class="ring" style={{ "--share": `${share * 100}%` }}>
          <div>
            <b class="amount">{megabytes(total)}</b>
            <small>МБ</small>
            <small class="muted">{"из " + optionLabel("limit")}</small>
          </div>
        </div>
        <div class="ticks">
          <b>Что очистить?</b>
          <Tick label="Загрузки" bytes={total - local} ticked disabled />
          <Tick label="Локальные копии" bytes={local} ticked={withLocal} onToggle={() => setWithLocal(!withLocal)} />
          <Tick label="Прочее" bytes={0} ticked={false} disabled />
        </div>
      </div>
      <Group>
        <SwitchRow keyName="cache" label="Кеширование треков" sub="Сохранять доступные полные записи на компьютере" />
        <ChoiceRow label="Размер хранилища" sub="Сколько места на диске можно занять" keyName="limit" />
        <SwitchRow keyName="cachePlayed" label="Прослушанное ♫" sub="Каждый трек, который вы дослушали" />
        <SwitchRow keyName="preload" label="Быстрый переход" sub="Подгружать следующий трек из очереди" />
        <SwitchRow keyName="cacheLike" label="Лайк ♥" sub="Треки, которые вы лайкнули" />
        <SwitchRow keyName="cacheList" label="Плейлист ☷" sub="Треки, которые вы добавили в плейлист" />
      </Group>
      <Heading>Данные</Heading>
      <Group>
        <Row label="История поиска" sub="Запросы и открытые из поиска результаты">
          <button type="button" class="soft" onClick={clearSearchHistory}>
            Очистить
          </button>
        </Row>
        <Row label="Настройки треков" sub="Скорость воспроизведения">
          <button type="button" class="soft" onClick={resetSpeed}>
            Сбросить
          </button>
        </Row>
      </Group>
      <button type="button" class="white wide" onClick={() => clearCache(withLocal).catch(showToast)}>
        {`Очистить ${megabytes(clearing)} МБ`}
      </button>
    </>
  );
}
