// Importing files of the user's disk, in Chromium against the real server:
// tags, side files and the cache limit. Files are made at test time by ffmpeg
// and a small ID3 writer; a screenshot of "Скачанные" goes to the artefacts.
import { statSync } from "node:fs";
import { join } from "node:path";
import { artefacts, check, openPage, settle, stepTimeoutMillis, waitForText } from "./harness.mjs";
import { button, enterAsGuest, offlineEntry, prefsOf, startPlayerStack, waitPlaying } from "./support/player_steps.mjs";
import { importFixtures } from "./support/tag_fixtures.mjs";

const files = importFixtures();
const stack = await startPlayerStack();
const { api, browser, catalog } = stack;

function guestPage(prefs = {}) {
  return openPage(browser, {
    api,
    catalog,
    storage: { "settings:Гость": { started: true, onlineMeta: false, enqueue: false, ...prefs } },
  });
}

// Chooses files in the system's dialog that `press` opens, which must allow several.
async function choose(page, press, paths) {
  const chooser = page.waitForEvent("filechooser");
  await press();
  const dialog = await chooser;
  check(dialog.isMultiple(), "the import's file dialog takes one file only");
  await dialog.setFiles(paths);
}

const fromLibrary = (page) => page.getByRole("button", { name: "Добавить файлы", exact: true }).click();
const toLibrary = (page) => page.getByRole("button", { name: "Медиатека", exact: true }).click();
const row = (page, title) =>
  page.locator(".track.row", { has: page.locator(".trackTitle b", { hasText: new RegExp(`^${title}$`) }) });
const libraryTracks = (page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem("library:Гость") ?? '{"Tracks":[]}').Tracks);
const sung = (page, text) =>
  page.waitForFunction((text) => document.querySelector(".lyricsLines .line.sung")?.textContent === text, text, {
    timeout: stepTimeoutMillis,
    polling: 50,
  });

async function playFromDownloads(page, title) {
  await row(page, title).locator(".trackTitle").click();
  await waitPlaying(page, /^blob:/, "a stored body of " + title);
  await page.getByRole("button", { name: "Плеер", exact: true }).click();
  await waitForText(page, ".trackInfo h1", title);
}

const scenarios = [
  [
    "tags, side files and file names of imported files; side files alone are refused",
    async () => {
      const { page, context, errors } = await guestPage({ showLyrics: true });
      await enterAsGuest(page, api);
      await toLibrary(page);
      await choose(page, () => fromLibrary(page), [files.flac, files.flacLyrics, files.flacCover]);
      await waitForText(page, ".listHead h1", "Скачанные");
      await waitForText(page, ".track.row", "Tagged Tone");
      const flacRow = row(page, "Tagged Tone");
      await waitForText(page, ".track.row .muted", "Tag Band");
      check(
        (await flacRow.locator(".codec").textContent()) === "FLAC",
        "codec badge " + (await flacRow.locator(".codec").textContent()),
      );
      const [flac] = await libraryTracks(page);
      check(
        /^local:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(flac.ID) &&
          flac.Album === "Tag Album",
        "library entry " + JSON.stringify(flac),
      );
      const body = await offlineEntry(page, "Гость:" + flac.ID);
      check(body?.size === statSync(files.flac).size, "stored body " + JSON.stringify(body));
      check((await prefsOf(page)).cacheIndex[flac.ID] === statSync(files.flac).size, "cache index");
      // The side picture, not the one inside the file.
      const cover = await offlineEntry(page, "Гость:cover:" + flac.ID);
      check(
        cover?.size === statSync(files.flacCover).size && cover.type === "image/png",
        "stored cover " + JSON.stringify({ ...cover, text: undefined }),
      );
      check(
        (await flacRow.locator("img").getAttribute("src"))?.startsWith("blob:"),
        "the row does not show the stored cover",
      );

      await playFromDownloads(page, "Tagged Tone");
      await waitForText(page, ".lyricsSource", "Файл Second Band - Tone Two.lrc");
      await waitForText(page, ".lyricsLines", "Вторая строка");

      await toLibrary(page);
      await page.locator(".tile", { hasText: "Скачанные" }).click();
      await waitForText(page, ".listHead h1", "Скачанные");
      await choose(page, () => button(page, "Добавить").click(), [files.flacLyrics]);
      await waitForText(page, ".toast", "Выберите аудио вместе с файлами оформления");
      check((await libraryTracks(page)).length === 1, "side files alone changed the library");

      await choose(page, () => button(page, "Добавить").click(), [
        files.mp3,
        files.mp3Lyrics,
        files.threeParts,
        files.solo,
      ]);
      await waitForText(page, ".track.row", "Solo");
      const names = (await libraryTracks(page)).map((t) => `${t.Artist} / ${t.Title}`);
      check(
        JSON.stringify(names) ===
          JSON.stringify(["Tag Band / Tagged Tone", "Sylt Band / Synced", "A / B - C", "На устройстве / Solo"]),
        "imported names " + JSON.stringify(names),
      );
      await page.waitForSelector(".toast", { state: "detached" });
      await page.locator(".page.list").screenshot({ path: join(artefacts, "downloads-after-import.png") });

      // The side lyrics file is over 1 MB: the tag's synchronised lines stand.
      await playFromDownloads(page, "Synced");
      await waitForText(page, ".lyricsSource", "Теги файла");
      await button(page, "Пауза").click();
      await page.evaluate(() => (document.getElementById("player-audio").currentTime = 0.6));
      await sung(page, "Тег раз");
      await button(page, "Играть").click();
      await sung(page, "Тег два");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the cache limit stops an import at the file that does not fit; the one before stays",
    async () => {
      const first = statSync(files.solo).size;
      const seeded = { ["vl:" + "9".repeat(24)]: 1024 ** 3 - first };
      const { page, context, errors } = await guestPage({ limit: 0, cacheIndex: seeded });
      await enterAsGuest(page, api);
      await toLibrary(page);
      await choose(page, () => fromLibrary(page), [files.solo, files.threeParts]);
      await waitForText(page, ".toast", "Недостаточно места в хранилище");
      const tracks = await libraryTracks(page);
      check(
        JSON.stringify(tracks.map((t) => t.Title)) === '["Solo"]',
        "library after the limit " + JSON.stringify(tracks),
      );
      check(
        JSON.stringify((await prefsOf(page)).cacheIndex) === JSON.stringify({ ...seeded, [tracks[0].ID]: first }),
        "cache index after the limit",
      );
      check((await offlineEntry(page, "Гость:" + tracks[0].ID))?.size === first, "the first file's body is gone");
      check((await page.locator(".listHead").count()) === 0, "a stopped import opened «Скачанные»");
      await settle(page, errors);
      await context.close();
    },
  ],
];

await stack.run(scenarios);
