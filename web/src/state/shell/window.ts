import {
  closeWindow,
  hideWindow,
  insideShell,
  minimiseWindow,
  setAutostart,
  toggleMaximiseWindow,
  windowIsMaximised,
} from "../../api/host";
import { pref, setPref } from "../core/prefs";
import { showToast, state } from "../core/ui_state";
import { desktopAppOnly } from "./system_name";

export { insideShell, windowIsMaximised };

function run(action: Promise<unknown> | undefined): void {
  action?.catch(showToast);
}

export function minimise(): void {
  run(minimiseWindow());
}

export function toggleMaximise(): void {
  run(toggleMaximiseWindow());
}

// With the tray on, closing a signed-in window only hides it.
export function closeMain(): void {
  if (insideShell() && pref("tray") && state.name !== "") run(hideWindow());
  else run(closeWindow());
}

export async function switchAutostart(on: boolean): Promise<void> {
  if (!insideShell()) {
    showToast(desktopAppOnly());
    return;
  }
  try {
    await setAutostart(on);
    setPref("autostart", on);
  } catch (error) {
    showToast(error);
  }
}
