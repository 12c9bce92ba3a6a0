import { pref } from "../../state/core/prefs";
import { storePref } from "../../state/shell/settings";
import { ChoiceRow, Group, Heading, PrefSlider, PreviewRow, Row, SwitchRow } from "./controls";
import { OverlayDrawing } from "./schematics";

const sliders = [
  ["opacity", "Непрозрачность", "%"],
  ["scale", "Масштаб", "%"],
  ["width", "Ширина", "px"],
  ["height", "Высота", "px"],
] as const;

// Nine places on the screen, row by row from the top left.
function PositionGrid() {
  const current = pref("position");
  return (
    <div class="positions" data-pref="position">
      {Array.from({ length: 9 }, (_, i) => (
        <button
          type="button"
          key={i}
          class={current === i ? "active" : ""}
          aria-pressed={current === i}
          aria-label={`Позиция ${i + 1}`}
          title={`Позиция ${i + 1}`}
          onClick={() => storePref("position", i)}
        >
          <span />
        </button>
      ))}
    </div>
  );
}

export function OverlaySection() {
  return (
    <>
      <Group>
        <PreviewRow
          label="Режим"
          sub="Маленький плеер поверх других программ и игр"
          keyName="overlay"
          draw={(i) => <OverlayDrawing index={i} />}
        />
        <SwitchRow
          keyName="autoOverlay"
          label="Появляться само"
          sub="Разворачивается, когда окно свёрнуто или скрыто"
        />
      </Group>
      <Heading>Окно</Heading>
      <Group>
        <ChoiceRow label="Форма" sub="Углы плашки оверлея" keyName="shape" />
        <Row stacked label="Положение на экране" sub="В каком месте экрана он стоит">
          <PositionGrid />
        </Row>
      </Group>
      <Heading>Размер и прозрачность</Heading>
      <Group>
        {sliders.map(([keyName, label, unit]) => (
          <Row key={keyName}>
            <PrefSlider keyName={keyName} label={label} unit={unit} />
          </Row>
        ))}
      </Group>
    </>
  );
}
