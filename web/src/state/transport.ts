import { isPublicService } from "../api/client";
import { insideShell, invokeCommand } from "../api/host";
import { closeStation } from "./bindings";
import { pref, proxyMode } from "./prefs";
import { state } from "./ui_state";

export function streamingAllowed(): boolean {
  return insideShell() && state.shared && state.token !== "" && isPublicService();
}

function proxyAddress(mode: number): string {
  if (mode === 0) return "";
  if (mode === 3) return pref("proxyURL");
  return "system";
}

export async function applyTransport(): Promise<void> {
  await closeStation();
  const streaming = streamingAllowed();
  const mode = proxyMode(streaming);
  await invokeCommand("proxy", { address: proxyAddress(mode) });
  const args: { session: string; profile?: string } = { session: mode === 2 ? state.token : "" };
  if (state.token !== "") args.profile = state.storageID;
  await invokeCommand("music_transport", args);
}
