import type { ComponentChildren, JSX } from "preact";
import { useState } from "preact/hooks";
import { english } from "../../state/core/i18n";
import { PREFS, labelText, pref, type PrefKey } from "../../state/core/prefs";
import { storePref, writePref } from "../../state/shell/settings";

// The pieces every settings section is made of. Each control names the pref it
// writes in data-pref.

export function Group({ children }: { children: ComponentChildren }) {
  return <div class="group">{children}</div>;
}

export function Heading({ children }: { children: ComponentChildren }) {
  return <h3>{children}</h3>;
}

interface RowTexts {
  icon?: JSX.Element;
  label?: string;
  sub?: string;
  stacked?: boolean;
}

export function Row(props: RowTexts & { children?: ComponentChildren }) {
  return (
    <div class={"settingRow" + (props.stacked ? " stacked" : "")}>
      {(props.icon || props.label || props.sub) && (
        <div class="head">
          {props.icon && <span class="rowIcon">{props.icon}</span>}
          <div class="texts">
            {props.label && <b>{props.label}</b>}
            {props.sub && <small class="muted">{props.sub}</small>}
          </div>
        </div>
      )}
      {props.children !== undefined && <div class="control">{props.children}</div>}
    </div>
  );
}

function Switch(props: { keyName: PrefKey; label: string; disabled?: boolean; onToggle?: (on: boolean) => void }) {
  const on = Boolean(pref(props.keyName));
  const toggle = () => (props.onToggle ? props.onToggle(!on) : writePref(props.keyName, !on));
  return (
    <button
      type="button"
      role="switch"
      data-pref={props.keyName}
      aria-checked={on}
      aria-label={props.label}
      disabled={props.disabled ?? false}
      class={"switch" + (on ? " on" : "")}
      onClick={toggle}
    >
      <span />
    </button>
  );
}

export function SwitchRow(
  props: RowTexts & { keyName: PrefKey; label: string; disabled?: boolean; onToggle?: (on: boolean) => void },
) {
  return (
    <Row icon={props.icon} label={props.label} sub={props.sub}>
      <Switch keyName={props.keyName} label={props.label} disabled={props.disabled} onToggle={props.onToggle} />
    </Row>
  );
}

function optionLabels(keyName: PrefKey): string[] {
  const entry = PREFS[keyName];
  return entry.kind === "index" ? entry.labels.map((label) => labelText(label, english())) : [];
}

interface ChoiceProps {
  keyName: PrefKey;
  // What each button shows; the option labels by default.
  options?: readonly ComponentChildren[];
  // Tooltips, which also name icon-only buttons.
  titles?: readonly string[];
  // Instead of the generic write.
  onPick?: (index: number) => void;
  class?: string;
}

export function ChoiceGroup(props: ChoiceProps) {
  const current = pref(props.keyName);
  const options = props.options ?? optionLabels(props.keyName);
  const pick = props.onPick ?? ((i: number) => writePref(props.keyName, i));
  return (
    <div class={"choice" + (props.class ? " " + props.class : "")} data-pref={props.keyName}>
      {options.map((content, i) => (
        <button
          type="button"
          key={i}
          title={props.titles?.[i]}
          aria-label={props.titles?.[i]}
          aria-pressed={current === i}
          class={current === i ? "active" : ""}
          onClick={() => pick(i)}
        >
          {content}
        </button>
      ))}
    </div>
  );
}

export function ChoiceRow(props: RowTexts & ChoiceProps) {
  const { icon, label, sub, stacked, ...choice } = props;
  return (
    <Row icon={icon} label={label} sub={sub} stacked={stacked}>
      <ChoiceGroup {...choice} />
    </Row>
  );
}

// A choice whose buttons are icons named by their tooltips.
export function IconChoiceRow(
  props: RowTexts & { keyName: PrefKey; titles: readonly string[]; draw: (index: number) => JSX.Element },
) {
  const { draw, titles, ...row } = props;
  return <ChoiceRow {...row} class="icons" options={titles.map((_, i) => draw(i))} titles={titles} />;
}

// One card per option with its drawing; written with setPref alone.
export function PreviewCards(props: {
  keyName: PrefKey;
  draw: (index: number) => JSX.Element;
  labels?: readonly string[];
}) {
  const current = pref(props.keyName);
  const labels = props.labels ?? optionLabels(props.keyName);
  return (
    <div class="previews" data-pref={props.keyName}>
      {labels.map((label, i) => (
        <button
          type="button"
          key={i}
          class={"preview" + (current === i ? " active" : "")}
          aria-pressed={current === i}
          onClick={() => storePref(props.keyName, i)}
        >
          {props.draw(i)}
          <span>{label}</span>
        </button>
      ))}
    </div>
  );
}

export function PreviewRow(props: RowTexts & { keyName: PrefKey; draw: (index: number) => JSX.Element }) {
  return (
    <Row icon={props.icon} label={props.label} sub={props.sub} stacked>
      <PreviewCards keyName={props.keyName} draw={props.draw} />
    </Row>
  );
}

interface SliderProps {
  keyName: PrefKey;
  label: string;
  min: number;
  max: number;
  value: number;
  format: (value: number) => string;
  // Called once, when the slider is let go.
  write: (value: number) => void;
}

// The bar follows the drag at once; the value is written on release only, so a
// drag costs one record write.
export function Slider(props: SliderProps) {
  const [dragged, setDragged] = useState<number | null>(null);
  const shown = dragged ?? props.value;
  const share = (shown - props.min) / (props.max - props.min);
  return (
    <div class="slider" data-pref={props.keyName}>
      <div class="fill" style={{ width: `${share * 100}%` }} />
      <span class="sliderLabel">{props.label}</span>
      <span class="sliderValue">{props.format(shown)}</span>
      <input
        type="range"
        min={props.min}
        max={props.max}
        step={1}
        value={shown}
        aria-label={props.label}
        onInput={(event) => setDragged(Number(event.currentTarget.value))}
        onChange={(event) => {
          props.write(Number(event.currentTarget.value));
          setDragged(null);
        }}
      />
    </div>
  );
}

// A slider over one number pref, shown with its unit.
export function PrefSlider(props: { keyName: PrefKey; label: string; unit: "%" | "px" }) {
  const entry = PREFS[props.keyName];
  if (entry.kind !== "number") return null;
  return (
    <Slider
      keyName={props.keyName}
      label={props.label}
      min={entry.min}
      max={entry.max}
      value={pref(props.keyName) as number}
      format={(v) => `${v}${props.unit}`}
      write={(v) => storePref(props.keyName, v)}
    />
  );
}
