// The offline cache in Chromium against the real server: the limit, a track
// played to its end kept for its account only, and its copy playing once the
// server is gone (the last scenario: it stops the server).
import { statSync } from "node:fs";
import { join } from "node:path";
import { apiCall, artefacts, check, openPage, waitForText } from "./harness.mjs";
import {
  button,
  enterAsGuest,
  guestLibrary,
  openPlaylist,
  prefsOf,
  signInWithPassword,
  startPlayerStack,
  tracks,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog, server } = stack;
const GiB = 1024 ** 3;
const sizeOf = (fileName) => statSync(join(stack.env.VELLOMAR_CATALOG, fileName)).size;

// The keys of the page's offline store, sorted.
function offlineKeys(page) {
  return page.evaluate(
    () =>
      new Promise((done, fail) => {
        const open = indexedDB.open("vellomar");
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains("audio")) return done([]);
          const keys = db.transaction("audio", "readonly").objectStore("audio").getAllKeys();
          keys.onsuccess = () => {
            db.close();
            done(keys.result.map(String).sort());
          };
        };
      }),
  );
}

const row = (page, title) => page.locator(".track.row", { hasText: title });

const scenarios = [
  [
    "a save that fits the remaining room exactly is kept; the next one is refused",
    async () => {
      const tidalSize = sizeOf("Lumen Harbor - Tidal Lines.flac");
      // 1 GiB, of which all but the first file's size is taken.
      const taken = { [tracks.interlude.ID]: GiB - tidalSize };
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: {
          "settings:Гость": { started: true, onlineMeta: false, limit: 0, cacheIndex: taken },
          "library:Гость": guestLibrary("Сохранить", [tracks.tidal, tracks.lanterns]),
        },
      });
      await enterAsGuest(page, api);
      await openPlaylist(page, "Сохранить");
      await row(page, "Tidal Lines").getByRole("button", { name: "Сохранить трек" }).click();
      await waitForText(page, ".toast", "Трек сохранён на устройстве");
      const saved = row(page, "Tidal Lines").getByRole("button", { name: "На устройстве" });
      check(await saved.isDisabled(), "the saved row's button is not disabled");
      await row(page, "Paper Lanterns").getByRole("button", { name: "Сохранить трек" }).click();
      await waitForText(page, ".toast", "Недостаточно места в хранилище");
      const index = (await prefsOf(page)).cacheIndex;
      check(
        JSON.stringify(index) === JSON.stringify({ ...taken, [tracks.tidal.ID]: tidalSize }),
        "index " + JSON.stringify(index),
      );
      const keys = await offlineKeys(page);
      check(JSON.stringify(keys) === JSON.stringify(["Гость:" + tracks.tidal.ID]), "stored " + keys);
      check(errors.length === 0, errors.join("\n"));
      await context.close();
    },
  ],
  [
    "a track played to its end stays on the device of its account and plays there without the server",
    async () => {
      const login = "e2e.offline";
      const password = "correct horse 7";
      const grant = await apiCall(api, "register", { body: { Login: login, Password: password } });
      await apiCall(api, "library", {
        method: "PUT",
        token: grant.token,
        body: guestLibrary("Дорога", [tracks.tidal]),
      });
      const prefs = { started: true, onlineMeta: false, continue: false };
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: { ["settings:" + grant.storageID]: prefs, "settings:Гость": prefs },
      });
      await signInWithPassword(page, api, login, password);
      await openPlaylist(page, "Дорога");
      await button(page, "Слушать всё").click();
      await waitPlaying(page, `${api}/media/tracks/${tracks.tidal.ID}/audio`);
      await waitForText(page, ".toast", "Трек сохранён на устройстве");
      const key = `${grant.storageID}:${tracks.tidal.ID}`;
      check(JSON.stringify(await offlineKeys(page)) === JSON.stringify([key]), "stored " + (await offlineKeys(page)));
      const size = (await prefsOf(page, grant.storageID)).cacheIndex[tracks.tidal.ID];
      check(size === sizeOf("Lumen Harbor - Tidal Lines.flac"), "indexed size " + size);

      await page.getByRole("button", { name: "Медиатека", exact: true }).click();
      await waitForText(page, ".tile", "Треков · 1");
      await openPlaylist(page, "Скачанные");
      const saved = row(page, "Tidal Lines").getByRole("button", { name: "На устройстве" });
      check(await saved.isDisabled(), "the downloaded row's button is not disabled");

      // The guest on the same device sees none of it.
      await page.getByRole("button", { name: "Настройки", exact: true }).click();
      await page.locator(".sections").getByRole("button", { name: "Выйти", exact: true }).click();
      await page.locator(".dialog button[type=submit]").click();
      await enterAsGuest(page, api);
      await page.getByRole("button", { name: "Медиатека", exact: true }).click();
      await waitForText(page, ".tile", "Скачанные");
      const tile = await page.locator(".tile", { hasText: "Скачанные" }).textContent();
      check(tile.includes("Нет треков"), "the guest's downloads: " + tile);

      // Back in the account, with the server gone, the copy plays from the device.
      await page.getByRole("button", { name: "Настройки", exact: true }).click();
      await page.locator(".sections").getByRole("button", { name: "Выйти", exact: true }).click();
      await page.locator(".dialog button[type=submit]").click();
      await signInWithPassword(page, api, login, password);
      await server.halt();
      await openPlaylist(page, "Скачанные");
      await button(page, "Слушать всё").click();
      await waitPlaying(page, /^blob:/, "the device's copy");
      await page.screenshot({ path: join(artefacts, "offline-downloads.png") });
      check(errors.length === 0, errors.join("\n"));
      await context.close();
    },
  ],
];

await stack.run(scenarios);
