import { COMMANDS, HOST_GLOBAL, type CommandArgs, type CommandName, type CommandResults, type EventName, type VellomarHost } from "./commands";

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

export async function listenEvent(event: EventName, callback: (payload: unknown) => void): Promise<() => void> {
  const shell = host();
  if (!shell) return () => {};
  return shell.listen(event, callback);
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
