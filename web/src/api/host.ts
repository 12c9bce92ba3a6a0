import {
  COMMANDS,
  HOST_GLOBAL,
  type CommandArgs,
  type CommandName,
  type CommandResults,
  type EventName,
  type VellomarHost,
} from "./commands";

export function host(): VellomarHost | undefined {
  return (globalThis as Record<string, unknown>)[HOST_GLOBAL] as VellomarHost | undefined;
}

export function insideShell(): boolean {
  return host() !== undefined;
}

function errorOf(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" ? reason : String(reason));
}

// Outside the shell every command resolves at once with nothing.
export async function invokeCommand<C extends CommandName>(
  command: C,
  ...args: keyof CommandArgs<C> extends never ? [] : [CommandArgs<C>]
): Promise<CommandResults[C] | undefined> {
  const shell = host();
  if (!shell) return undefined;
  if (!(command in COMMANDS)) throw new Error(`Command ${command} not found`);
  try {
    return (await shell.invoke(command, (args[0] ?? {}) as Record<string, unknown>)) as CommandResults[C];
  } catch (reason) {
    throw errorOf(reason);
  }
}

async function listenEvent(event: EventName, callback: (payload: unknown) => unknown): Promise<() => void> {
  const shell = host();
  if (!shell) return () => {};
  return shell.listen(event, callback);
}

// The shell answers a listener's removal only later; a stop before that answer
// removes the listener as soon as it arrives.
// A callback's promise is handed back to the shell, which may wait for it.
export function subscribeEvent(event: EventName, callback: (payload: unknown) => unknown): () => void {
  let stop: (() => void) | undefined;
  let gone = false;
  void listenEvent(event, callback).then((unlisten) => {
    if (gone) unlisten();
    else stop = unlisten;
  });
  return () => {
    gone = true;
    stop?.();
  };
}

export async function windowIsMaximised(): Promise<boolean> {
  const shell = host();
  if (!shell) return false;
  try {
    return await shell.window.isMaximized();
  } catch {
    return false;
  }
}

// Window buttons: outside the shell they act on the browser's document and tab.
export function minimiseWindow(): Promise<void> | undefined {
  return host()?.window.minimize();
}

export function toggleMaximiseWindow(): Promise<void> | undefined {
  const shell = host();
  if (shell) return shell.window.toggleMaximize();
  if (document.fullscreenElement) return document.exitFullscreen();
  return document.documentElement.requestFullscreen?.();
}

export function hideWindow(): Promise<void> | undefined {
  return host()?.window.hide();
}

export function closeWindow(): Promise<void> | undefined {
  const shell = host();
  if (shell) return shell.window.close();
  window.close();
  return undefined;
}

// Start at log-on exists only inside the shell; outside it this does nothing.
export async function setAutostart(on: boolean): Promise<void> {
  const shell = host();
  if (shell) await (on ? shell.autostart.enable() : shell.autostart.disable());
}

// A page address for the user's own browser: the shell opens it there; a plain
// browser opens a new tab without an opener.
export async function openExternal(link: string): Promise<void> {
  if (insideShell()) await invokeCommand("external", { link });
  else window.open(link, "_blank", "noopener,noreferrer");
}
