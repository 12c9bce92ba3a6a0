import { isPublicService } from "../../api/client";
import { insideShell, invokeCommand } from "../../api/host";
import { closeStation } from "../core/bindings";
import { pref, proxyMode, setPref } from "../core/prefs";
import { showToast, state } from "../core/ui_state";

// How the client's music traffic leaves the computer (pref "proxy").
export const ProxyModes = { off: 0, system: 1, streaming: 2, own: 3, zapret: 4 } as const;

// The relay needs a member of the shared catalogue signed in to the public service, in the shell.
export function streamingAllowed(): boolean {
  return insideShell() && state.shared && state.token !== "" && isPublicService();
}

function proxyAddress(mode: number): string {
  if (mode === ProxyModes.system || mode === ProxyModes.streaming) return "system";
  if (mode === ProxyModes.own) return pref("proxyURL");
  return "";
}

// Tells the shell the mode in force: an open embedded player closes first, then
// the proxy, then the relay with the player profile. A refusal is a toast, and
// after a refused proxy the relay is left as it was. Never rejects.
export async function applyTransport(): Promise<void> {
  const mode = proxyMode(streamingAllowed());
  const session = mode === ProxyModes.streaming ? state.token : "";
  const profile = state.token !== "" ? state.storageID : "";
  try {
    await closeStation();
  } catch {
    // The station's own failures are its toasts; the transport goes on.
  }
  try {
    await invokeCommand("proxy", { address: proxyAddress(mode) });
  } catch (error) {
    showToast(error);
    return;
  }
  try {
    await invokeCommand("music_transport", profile !== "" ? { session, profile } : { session });
  } catch (error) {
    showToast(error);
  }
}

// The own address of the proxy form: stored only once the shell took it.
export async function applyOwnProxy(address: string): Promise<boolean> {
  try {
    await invokeCommand("proxy", { address });
  } catch (error) {
    showToast(error);
    return false;
  }
  try {
    setPref("proxyURL", address);
  } catch (error) {
    showToast(error);
    return false;
  }
  showToast("Настройки применены");
  return true;
}
