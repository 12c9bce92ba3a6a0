import type { ComponentChildren } from "preact";
import { english } from "../../state/i18n";
import { PREFS, labelText, pref, type PrefKey } from "../../state/prefs";
import { writePref } from "../../state/settings";

// The pieces every settings section is made of.

export function Row(props: { label: string; sub?: string; children?: ComponentChildren; stacked?: boolean }) {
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

export function Switch({ keyName, label, onToggle }: { keyName: PrefKey; label: string; onToggle?: (on: boolean) => void }) {
  const on = Boolean(pref(keyName));
  return (
    <button type="button" role="switch" aria-checked={on} aria-label={label} class={"switch" + (on ? " on" : "")} onClick={() => (onToggle ? onToggle(!on) : writePref(keyName, !on))}>
      <span />
    </button>
  );
}

export function Choice({ keyName }: { keyName: PrefKey }) {
  const entry = PREFS[keyName];
  if (entry.kind !== "index") return null;
  const current = pref(keyName);
  return (
    <div class="choice">
      {entry.labels.map((label, i) => (
        <button type="button" key={i} aria-pressed={current === i} class={current === i ? "active" : ""} onClick={() => writePref(keyName, i)}>
          {labelText(label, english())}
        </button>
      ))}
    </div>
  );
}
