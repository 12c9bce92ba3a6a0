import { tr } from "../../state/core/i18n";
import {
  bandLabel,
  equaliserBands,
  equaliserPresets,
  gainLabel,
  maxGain,
  minGain,
  sameGains,
} from "../../state/core/bands";
import { pref } from "../../state/core/prefs";
import { writeBand, writeEqualiser } from "../../state/shell/settings";
import { ChoiceGroup, ChoiceRow, Group, IconChoiceRow, Heading, PreviewRow, Row, Slider, SwitchRow } from "./controls";
import { AlignIcon, PlayerDrawing, QueueViewDrawing, SeekDrawing, VisualDrawing } from "./schematics";

const alignTitles = ["Слева", "Центр", "Справа"];

function Equaliser() {
  const gains = pref("eq");
  return (
    <>
      <Row
        stacked
        label={tr("Пресет эквалайзера", "Equalizer preset")}
        sub={tr("5-полосный аудиоэквалайзер", "5-band audio equalizer")}
      >
        <div class="choice presets" data-pref="eq">
          {equaliserPresets.map((preset) => {
            const chosen = sameGains(gains, preset.gains);
            return (
              <button
                type="button"
                key={preset.name}
                class={chosen ? "active" : ""}
                aria-pressed={chosen}
                onClick={() => writeEqualiser(preset.gains)}
              >
                {preset.name}
              </button>
            );
          })}
        </div>
      </Row>
      {equaliserBands.map((hertz, band) => (
        <Row key={hertz}>
          <Slider
            keyName="eq"
            label={bandLabel(hertz)}
            min={minGain}
            max={maxGain}
            value={gains[band] ?? 0}
            format={gainLabel}
            write={(gain) => writeBand(band, gain)}
          />
        </Row>
      ))}
    </>
  );
}

// Texts here are Russian in both languages, except the equaliser's and one switch's.
export function PlayerSection() {
  return (
    <>
      <Group>
        <Row stacked label="Стиль плеера" sub="Как выглядит большой плеер">
          <div class="example">
            <PlayerDrawing index={pref("player")} />
          </div>
          <ChoiceGroup keyName="player" />
        </Row>
        <IconChoiceRow
          label="Выравнивание заголовка"
          sub="Где в плеере стоят название и исполнитель"
          keyName="align"
          titles={alignTitles}
          draw={(i) => <AlignIcon align={i} />}
        />
        <SwitchRow keyName="avatars" label="Аватарки артистов" sub="Маленькое фото перед именем исполнителя" />
        <PreviewRow
          label="Визуализатор"
          sub="Где показывать визуализатор в плеере"
          keyName="visual"
          draw={(i) => <VisualDrawing index={i} />}
        />
        <PreviewRow
          label="Тип ползунка"
          sub="Как выглядит полоска времени трека"
          keyName="seek"
          draw={(i) => <SeekDrawing index={i} />}
        />
      </Group>
      <Heading>Обложка</Heading>
      <Group>
        <SwitchRow keyName="canvas" label="Живые обложки" sub="Показывать анимацию, если она найдена" />
        <ChoiceRow label="Позиция обложки" sub="С какой стороны плеера стоит обложка" keyName="side" />
        <SwitchRow keyName="inset" label="Обложка в обложке" sub="Малая обложка внутри большой" />
      </Group>
      <Heading>Очередь</Heading>
      <Group>
        <ChoiceRow label="При запуске" sub="Что восстанавливать при открытии" keyName="restore" />
        <SwitchRow keyName="queue" label="Показывать очередь" sub="Список следующих треков рядом с плеером" />
        <SwitchRow keyName="next" label="Предпросмотр следующего трека" sub="Какой трек будет играть следующим" />
        <ChoiceRow label="Положение очереди" sub="С какой стороны плеера стоит очередь" keyName="queuePos" />
        <PreviewRow
          label="Вид очереди"
          sub="Как подробно показаны треки в очереди"
          keyName="queueView"
          draw={(i) => <QueueViewDrawing index={i} />}
        />
        <SwitchRow
          keyName="continue"
          label="Продолжать очередь"
          sub="Когда очередь закончится, дальше играет подборка"
        />
        <SwitchRow
          keyName="enqueue"
          label={tr("Добавлять следующие", "Enqueue following tracks")}
          sub={tr("В очередь встают и треки, которые идут после него", "Automatically queue tracks that follow")}
        />
      </Group>
      <Heading>{tr("Эквалайзер", "Equalizer")}</Heading>
      <Group>
        <Equaliser />
      </Group>
    </>
  );
}
