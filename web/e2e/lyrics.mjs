// The lyrics panel in Chromium against the real server: a catalogue lyrics
// file asked anew at every opening, the server's LRCLIB lookup kept on the
// device after its first answer, an empty answer, the offset, seeking by a
// line and the user's own file.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { artefacts, check, openPage, settle, stepTimeoutMillis, waitForText } from "./harness.mjs";
import {
  button,
  enterAsGuest,
  guestLibrary,
  offlineEntry,
  openPlaylist,
  playHeld,
  prefsOf,
  startPlayerStack,
  tracks,
  until,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog } = stack;
const audioURL = (track) => `${api}/media/tracks/${track.ID}/audio`;
const noMatch = "Нет точного совпадения. Загрузите LRC или TXT.";

// Plays a track of the list and opens the player. `held` keeps a short track
// paused from its start: on a slow machine it would otherwise end before its
// lyrics are looked at, and the queue would move on to another track's lyrics.
async function play(page, track, { held = false } = {}) {
  await openPlaylist(page, "Вид");
  const start = () => page.locator(".track.row", { hasText: track.Title }).locator(".trackTitle").click();
  if (held) await playHeld(page, start, audioURL(track));
  else {
    await start();
    await waitPlaying(page, audioURL(track));
  }
  await page.getByRole("button", { name: "Плеер", exact: true }).click();
  await waitForText(page, ".trackInfo h1", track.Title);
}

const sung = (page, text) =>
  page.waitForFunction((text) => document.querySelector(".lyricsLines .line.sung")?.textContent === text, text, {
    timeout: stepTimeoutMillis,
    polling: 50,
  });

const setTime = (page, seconds) =>
  page.evaluate((s) => (document.getElementById("player-audio").currentTime = s), seconds);

async function reopenPanel(page) {
  const lyricsButton = page.locator(".songActions button", { hasText: "Текст" });
  await lyricsButton.click();
  await page.locator(".lyricsPanel").waitFor({ state: "detached" });
  await lyricsButton.click();
  await page.locator(".lyricsPanel").waitFor();
}

const scenarios = [
  [
    "catalogue lyrics follow the music, shift, seek by a line, and the user's own file",
    async () => {
      // Under reduced motion the list jumps to the active line, so a line stands still for a click.
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        contextOptions: { reducedMotion: "reduce" },
        storage: {
          "settings:Гость": { started: true, onlineMeta: false, showLyrics: true, enqueue: false },
          "library:Гость": guestLibrary("Вид", [tracks.long]),
        },
      });
      const asked = [];
      page.on("request", (r) => r.url() === `${api}/media/tracks/${tracks.long.ID}/lyrics` && asked.push(r.url()));
      await enterAsGuest(page, api);
      await play(page, tracks.long);
      await waitForText(page, ".lyricsSource", "Vellomar");
      await button(page, "Пауза").click();
      await setTime(page, 0.6);
      await sung(page, "Первая строка");
      check((await page.locator(".lyricsLines .lit").count()) === 0, "a word is lit before its time");
      await button(page, "Играть").click();
      await sung(page, "Вторая строка");
      await page.waitForFunction(() => document.querySelectorAll(".lyricsLines .line.sung .lit").length === 2, null, {
        timeout: stepTimeoutMillis,
      });
      await page.locator(".lyricsPanel").screenshot({ path: join(artefacts, "lyrics-panel.png") });
      await button(page, "Пауза").click();

      const before = asked.length;
      await reopenPanel(page);
      await waitForText(page, ".lyricsSource", "Vellomar");
      check(asked.length === before + 1, `the lyrics file was asked ${asked.length - before} times at a new opening`);
      check(
        (await offlineEntry(page, "Гость:lyrics:" + tracks.long.ID)) === null,
        "the catalogue's lyrics were kept on the device",
      );

      await button(page, "Увеличить сдвиг").click();
      await waitForText(page, ".lyricsOffset button", "Сдвиг 0.5 с");
      check((await prefsOf(page))["offset:" + tracks.long.ID] === 0.5, "the offset pref");
      // With the shift, a line's click lands half a second before its stamp and the line is sung at once.
      await page.locator(".lyricsLines .line", { hasText: "Вторая строка" }).click();
      await page.waitForFunction(() => Math.abs(document.getElementById("player-audio").currentTime - 1) < 0.05, null, {
        timeout: stepTimeoutMillis,
      });
      await sung(page, "Вторая строка");
      await page.locator(".lyricsLines .line", { hasText: "Первая строка" }).click();
      await page.waitForFunction(() => document.getElementById("player-audio").currentTime === 0, null, {
        timeout: stepTimeoutMillis,
      });
      await sung(page, "Первая строка");
      await page.locator(".lyricsOffset button", { hasText: "Сдвиг" }).click();
      await waitForText(page, ".lyricsOffset button", "Сдвиг 0.0 с");

      const folder = mkdtempSync(join(tmpdir(), "vellomar-lyrics-"));
      try {
        const huge = join(folder, "huge.lrc");
        writeFileSync(huge, "[00:01.00]" + "x".repeat(1_000_001 - 10));
        const own = join(folder, "own.txt");
        writeFileSync(own, "Своя строка\nЕщё одна\n");
        for (const file of [huge, own]) {
          const chooser = page.waitForEvent("filechooser");
          await button(page, "LRC / TXT").click();
          await (await chooser).setFiles(file);
          if (file === huge) await waitForText(page, ".toast", "Файл до 1 МБ");
        }
        // The page reads a chosen file from the disk when it gets to it: the
        // folder stays until the file is shown.
        await waitForText(page, ".lyricsSource", "Мой файл");
        await waitForText(page, ".lyricsLines", "Своя строка");
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
      await until(
        async () =>
          JSON.parse((await offlineEntry(page, "Гость:lyrics:" + tracks.long.ID))?.text ?? "{}").source === "Мой файл",
        "the own file kept",
      );
      check((await page.locator(".lyricsLines .line:disabled").count()) === 2, "untimed lines can be clicked");
      check((await page.locator(".lyricsOffset").count()) === 0, "offset controls for an untimed doc");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the server's lookup: kept after a synced answer, asked again after «Найти заново», an empty answer keeps nothing",
    async () => {
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: {
          "settings:Гость": { started: true, onlineMeta: true, showLyrics: true, enqueue: false },
          "library:Гость": guestLibrary("Вид", [tracks.tone, tracks.lanterns]),
        },
      });
      const lookups = [];
      page.on("request", (r) => {
        const url = new URL(r.url());
        if (r.url().startsWith(api + "/enrich?") && url.searchParams.get("type") === "lyrics")
          lookups.push(url.searchParams.get("title"));
      });
      await enterAsGuest(page, api);
      // Held, the 4 s tone is still current at «Найти заново»: an ended queue has no duration to look up with.
      await play(page, tracks.tone, { held: true });
      await waitForText(page, ".lyricsSource", "LRCLIB");
      await waitForText(page, ".lyricsLines", "Вторая из поиска");
      const kept = await offlineEntry(page, "Гость:lyrics:" + tracks.tone.ID);
      check(
        kept !== null && JSON.parse(kept.text).source === "LRCLIB",
        "the lookup's lyrics were not kept: " + JSON.stringify(kept),
      );
      await reopenPanel(page);
      await waitForText(page, ".lyricsSource", "LRCLIB");
      check(lookups.filter((t) => t === "Tone Two").length === 1, "looked up again: " + JSON.stringify(lookups));
      await button(page, "Найти заново").click();
      await until(() => lookups.filter((t) => t === "Tone Two").length === 2, "a new lookup after «Найти заново»");
      await waitForText(page, ".lyricsSource", "LRCLIB");

      await play(page, tracks.lanterns, { held: true });
      await waitForText(page, ".lyricsEmpty", noMatch);
      check(lookups.includes("Paper Lanterns"), "no lookup for Paper Lanterns");
      check((await offlineEntry(page, "Гость:lyrics:" + tracks.lanterns.ID)) === null, "an empty answer was kept");
      await settle(page, errors);
      await context.close();
    },
  ],
];

await stack.run(scenarios);
