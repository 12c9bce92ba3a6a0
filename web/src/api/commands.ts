// The shell's command set as the page speaks it. The desktop client keeps the
// matching table on its side and a test checks that both agree, so this file
// stays a plain literal: one entry per command, one key per argument.
//
// Argument kinds:
//   text      a JSON string
//   flag      JSON true or false (never 0/1)
//   number    any JSON number
//   byte      a JSON integer 0..255
//   text?     a JSON string, or absent/null
//   quad?     an array of exactly four 32-bit integers, or absent/null
export const COMMANDS = {
  endpoints: {},
  proxy: { address: "text" },
  playing: { title: "text", artist: "text", compact: "flag", hide: "flag" },
  external: { link: "text" },
  update_tray: { title: "text", active: "flag", liked: "flag", logged: "flag", hide: "flag" },
  check_update: {},
  focus_window: {},
  register_login: {},
  install_update: { url: "text" },
  discord_presence: {
    enabled: "flag",
    title: "text",
    artist: "text",
    art: "text",
    playing: "flag",
    showArt: "flag",
    showTime: "flag",
    elapsed: "number",
    duration: "number",
  },
  overlay: { width: "number", height: "number", position: "byte", enabled: "flag" },
  provider_window: { link: "text" },
  music_transport: { session: "text", profile: "text?" },
  music_panel: { action: "text", link: "text?", bounds: "quad?" },
} as const;

// Events the shell sends to the window "main". The shell waits (a while at
// most) for the promise a listener of "quit" returns before the client ends.
const EVENTS = ["login-return", "quit", "tray-action", "window-visible"] as const;

export type CommandName = keyof typeof COMMANDS;
export type EventName = (typeof EVENTS)[number];

type KindType = {
  text: string;
  flag: boolean;
  number: number;
  byte: number;
  "text?": string | undefined;
  "quad?": [number, number, number, number] | undefined;
};

type Required<T> = { [K in keyof T as T[K] extends "text?" | "quad?" ? never : K]: KindType[T[K] & keyof KindType] };
type Optional<T> = { [K in keyof T as T[K] extends "text?" | "quad?" ? K : never]?: KindType[T[K] & keyof KindType] };

export type CommandArgs<C extends CommandName> = Required<(typeof COMMANDS)[C]> & Optional<(typeof COMMANDS)[C]>;

export interface CommandResults {
  endpoints: { api: string; catalog: string };
  proxy: null;
  playing: null;
  external: null;
  update_tray: null;
  check_update: { current: string; latest: string; available: boolean; url: string; notes: string };
  focus_window: null;
  register_login: null;
  install_update: null;
  discord_presence: boolean;
  overlay: null;
  provider_window: null;
  music_transport: null;
  music_panel: null;
}

// What the shell injects into its pages as window.__VELLOMAR_HOST__. Every call
// rejects with the shell's error text.
export interface VellomarHost {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: EventName, callback: (payload: unknown) => unknown): Promise<() => void>;
  window: {
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    hide(): Promise<void>;
    close(): Promise<void>;
    isMaximized(): Promise<boolean>;
    startDragging(): Promise<void>;
  };
  autostart: {
    enable(): Promise<void>;
    disable(): Promise<void>;
    isEnabled(): Promise<boolean>;
  };
}

export const HOST_GLOBAL = "__VELLOMAR_HOST__";
