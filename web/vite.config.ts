/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

// The service addresses and the application version are build settings kept in
// one list for every program; VL_SETTING_<NAME> overrides a value the same way
// the C++ test builds do.
const webSettings = [
  "app_version",
  "default_remote_base",
  "signin_base",
  "cover_a_base",
  "cover_b_base",
  "audio_base",
  "lyrics_base",
  "sso_host",
  "commons_pages",
  // The services' hosts: links the interface recognises, the frames it shows
  // and the pages it opens; the shell admits the same names.
  "deezer_host",
  "soundcloud_host",
  "soundcloud_widget_host",
  "spotify_host",
  "yandex_music_host",
  "vk_host",
  "youtube_host",
  "youtube_short_host",
  "youtube_embed_host",
  "youtube_music_host",
  "apple_music_host",
  "archive_host",
  "bandcamp_domain",
] as const;

function readSettings(): Record<string, string> {
  const list = readFileSync(fileURLToPath(new URL("../cmake/settings.list", import.meta.url)), "utf8");
  const values: Record<string, string> = {};
  for (const line of list.split("\n")) {
    if (!/^[a-z]/.test(line)) continue;
    const [name, value] = line.split("|");
    values[name] = value;
  }
  const picked: Record<string, string> = {};
  for (const name of webSettings) {
    const override = process.env["VL_SETTING_" + name.toUpperCase()];
    const value = override ?? values[name];
    if (value === undefined) throw new Error(`build setting ${name} is missing from cmake/settings.list`);
    picked[name] = value;
  }
  return picked;
}

export default defineConfig({
  define: { __VL_SETTINGS__: JSON.stringify(readSettings()) },
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    target: "es2022",
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  preview: { host: "127.0.0.1", port: 5173, strictPort: true },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The suite shares the machine with every other test; a slow step is not a failure.
    testTimeout: 30_000,
    // A worker per test file must answer within Vitest's fixed 60 s, and its
    // start includes setting up happy-dom (about 3 s of processor time). On a
    // loaded machine a pool of one worker per core made those starts take up to
    // a minute; half as many start in about half the time.
    pool: "forks",
    maxWorkers: "50%",
  },
});
