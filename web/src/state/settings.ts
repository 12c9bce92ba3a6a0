import { setPref, type PrefKey } from "./prefs";
import { sourceOrder } from "./sources";
import { notifyChange, showToast, state } from "./ui_state";

// A settings control's change; a storage that refuses it is a toast.
export function writePref(key: PrefKey, value: unknown): void {
  try {
    setPref(key, value);
  } catch (error) {
    showToast(error);
  }
}

// The platform button at a place chooses the source searches use from now on.
export function choosePlatform(place: number): void {
  writePref("platform", place);
  state.source = sourceOrder[place];
  notifyChange();
}
