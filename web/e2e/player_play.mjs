// The player in Chromium against the real server: release tiles, the queue
// with next, previous, repeat and shuffle, the restored queue, and the errors.
import { join } from "node:path";
import { artefacts, check, openPage, waitForText } from "./harness.mjs";
import {
  audioState,
  button,
  currentTitle,
  enterAsGuest,
  guestLibrary,
  openPlaylist,
  playHeld,
  prefsOf,
  queueTitles,
  signInWithPassword,
  startPlayerStack,
  tracks,
  until,
  waitPaused,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog } = stack;
const audioURL = (track) => `${api}/media/tracks/${track.ID}/audio`;

function guestPage(storage = {}) {
  return openPage(browser, {
    api,
    catalog,
    storage: { "settings:Гость": { started: true, onlineMeta: false }, ...storage },
  });
}

async function register(login, password, library) {
  const post = (path, body, token) =>
    fetch(`${api}/${path}`, {
      method: path === "library" ? "PUT" : "POST",
      headers: { "Content-Type": "application/json", ...(token ? { Authorization: "Bearer " + token } : {}) },
      body: JSON.stringify(body),
    }).then(async (r) => {
      const text = await r.text();
      check(r.ok, `${path}: ${r.status} ${text}`);
      return JSON.parse(text);
    });
  const grant = await post("register", { Login: login, Password: password });
  await post("library", library, grant.token);
  return grant;
}

const scenarios = [
  [
    "a release tile plays its catalogue file; a card without one opens the search",
    async () => {
      // Without "continue" the 3 s file stays the current one, paused, should it
      // end before the card is pressed on a slow machine.
      const { page, context, errors } = await guestPage({
        "settings:Гость": { started: true, onlineMeta: false, continue: false },
      });
      await enterAsGuest(page, api);
      await page.locator(".release", { hasText: "Tidal Lines" }).click();
      const playing = await waitPlaying(page, audioURL(tracks.tidal));
      check(/\/media\/tracks\/vl:[0-9a-f]{24}\/audio$/.test(playing.src), "source " + playing.src);
      await waitForText(page, ".mini .miniTrack b", "Tidal Lines");

      await page.locator(".release", { hasText: "Night Ferries" }).click();
      await page.waitForSelector(".searchShade .finder input");
      const query = await page.inputValue(".searchShade .finder input");
      check(query === "Midnight Ferries Night Ferries", "search query " + JSON.stringify(query));
      const after = await audioState(page);
      check(after.src === playing.src && after.paused, "the card played something: " + JSON.stringify(after));
      check(errors.length === 0, errors.join("\n"));
      await context.close();
    },
  ],
  [
    "a playlist plays in order, goes back and forth, repeats, shuffles and stops at its end",
    async () => {
      // Tracks of 2 and 3 s: each step holds the track paused from its start, so a
      // slow machine never sees a track end in the middle of a check.
      const list = [tracks.tidal, tracks.lanterns, tracks.interlude];
      const grant = await register("e2e.queue", "correct horse 3", guestLibrary("Дорога", list));
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        // Ended tracks are not kept on the device, so every play streams from the server.
        storage: {
          ["settings:" + grant.storageID]: { started: true, onlineMeta: false, continue: false, cachePlayed: false },
        },
      });
      await signInWithPassword(page, api, "e2e.queue", "correct horse 3");
      const listens = [];
      page.on("request", (r) => {
        if (r.url() === api + "/social" && r.method() === "POST") listens.push(r.postData());
      });
      const pause = async () => {
        await button(page, "Пауза").click();
        await waitPaused(page);
      };

      await openPlaylist(page, "Дорога");
      await playHeld(page, () => button(page, "Слушать всё").click(), audioURL(tracks.tidal));
      await page.getByRole("button", { name: "Плеер", exact: true }).click();
      check(
        JSON.stringify(await queueTitles(page)) === JSON.stringify(["Paper Lanterns", "Interlude"]),
        "queue " + (await queueTitles(page)),
      );
      await waitForText(page, ".next", "Дальше · Paper Lanterns");
      await page.screenshot({ path: join(artefacts, "player-queue.png") });

      await playHeld(page, () => button(page, "Следующий").click(), audioURL(tracks.lanterns));
      await page.locator(".trackInfo h1").click();
      await playHeld(page, () => page.keyboard.press("Control+ArrowRight"), audioURL(tracks.interlude));
      await playHeld(page, () => button(page, "Предыдущий").click(), audioURL(tracks.lanterns));
      await playHeld(page, () => button(page, "Предыдущий").click(), audioURL(tracks.tidal));
      await button(page, "Предыдущий").click();
      const restarted = await audioState(page);
      check(
        restarted.src === audioURL(tracks.tidal) && restarted.time === 0,
        "no restart on an empty history: " + JSON.stringify(restarted),
      );

      // The track ends and the next one starts by itself.
      await playHeld(
        page,
        () => button(page, "Играть").click(),
        audioURL(tracks.lanterns),
        "the next track after the end",
      );
      check((await currentTitle(page)) === "Paper Lanterns", "the view did not follow");

      // Repeat: two passes of one track, one listen report each.
      await button(page, "Повтор").click();
      await page.evaluate(() => {
        window.__passes = 0;
        document.getElementById("player-audio").addEventListener("ended", () => (window.__passes += 1));
      });
      const before = listens.length;
      await button(page, "Играть").click();
      await page.waitForFunction(() => window.__passes >= 2, null, { timeout: 60_000 });
      await pause();
      check((await audioState(page)).src === audioURL(tracks.lanterns), "repeat left the track");
      await until(() => listens.length - before >= 2, "two listen reports");
      const reported = listens.slice(before);
      check(
        reported.length >= 2 && reported.every((b) => b === '{"Kind":"listen","Value":"3"}'),
        "listen reports " + JSON.stringify(reported),
      );
      await button(page, "Повтор").click();

      // Shuffle: nothing ahead is asked for, and the pick is never the current track.
      await button(page, "Перемешать").click();
      await openPlaylist(page, "Дорога");
      const media = [];
      page.on("request", (r) => {
        if (r.url().includes("/media/tracks/")) media.push(r.url());
      });
      await playHeld(page, () => button(page, "Слушать всё").click(), audioURL(tracks.tidal));
      // The current track's own cover may load late on a busy machine; nothing of another track may.
      check(
        media.every((url) => url.startsWith(`${api}/media/tracks/${tracks.tidal.ID}/`)),
        "asked ahead while shuffling: " + media.join(", "),
      );
      check(
        (await audioState(page, "preload-audio")).attribute === "",
        "the hidden element holds a stream while shuffling",
      );
      await page.getByRole("button", { name: "Плеер", exact: true }).click();
      const picked = await playHeld(
        page,
        () => button(page, "Следующий").click(),
        new RegExp(`${tracks.lanterns.ID}|${tracks.interlude.ID}`),
        "a shuffled pick",
      );
      check(picked.src !== audioURL(tracks.tidal), "shuffle picked the current track");
      await button(page, "Перемешать").click();

      // "Убрать" changes the queue, not the stored one.
      await openPlaylist(page, "Дорога");
      await playHeld(page, () => button(page, "Слушать всё").click(), audioURL(tracks.tidal));
      await page.getByRole("button", { name: "Плеер", exact: true }).click();
      const stored = (await prefsOf(page, grant.storageID)).lastQueue.map((t) => t.ID);
      await page
        .locator(".queue .track.row", { hasText: "Paper Lanterns" })
        .getByRole("button", { name: "Убрать" })
        .click();
      check(
        JSON.stringify(await queueTitles(page)) === JSON.stringify(["Interlude"]),
        "queue after removal " + (await queueTitles(page)),
      );
      const kept = (await prefsOf(page, grant.storageID)).lastQueue.map((t) => t.ID);
      check(JSON.stringify(kept) === JSON.stringify(stored), "the stored queue changed");

      // The end of the queue with "continue" off: the last track stays, paused.
      await button(page, "Следующий").click();
      await page.waitForFunction(() => document.getElementById("player-audio").ended, null, { timeout: 30_000 });
      await waitPaused(page);
      check((await audioState(page)).src === audioURL(tracks.interlude), "the last track did not play");
      check((await currentTitle(page)) === "Interlude", "the last track did not stay");
      check(errors.length === 0, errors.join("\n"));
      await context.close();
    },
  ],
  [
    "a restored queue waits for Space, which plays and pauses it",
    async () => {
      const lastQueue = [{ ID: "dz:1", Title: "Outside", Artist: "Nobody", Album: "" }, tracks.long, tracks.tidal];
      for (const [restore, queued] of [
        [2, ["Tidal Lines"]],
        [1, []],
      ]) {
        const { page, context } = await guestPage({
          "settings:Гость": { started: true, onlineMeta: false, restore, lastQueue },
        });
        await enterAsGuest(page, api);
        await waitForText(page, ".mini .miniTrack b", "Long Song");
        check((await audioState(page)).src === "", "the restored track was loaded");
        await page.locator(".hero h1").click();
        await page.keyboard.press("Space");
        await waitPlaying(page, audioURL(tracks.long));
        await page.keyboard.press("Space");
        await waitPaused(page);
        await page.getByRole("button", { name: "Плеер", exact: true }).click();
        check(
          JSON.stringify(await queueTitles(page)) === JSON.stringify(queued),
          `restore ${restore}: ${await queueTitles(page)}`,
        );
        await context.close();
      }
    },
  ],
  [
    "an unknown catalogue ID and a missing device file say why they do not play",
    async () => {
      const broken = [
        { ID: "vl:" + "0".repeat(24), Title: "Gone", Artist: "Nobody", Album: "" },
        { ID: "local:00000000-0000-4000-8000-000000000000", Title: "Lost File", Artist: "Me", Album: "" },
      ];
      const { page, context } = await guestPage({ "library:Гость": guestLibrary("Сломанные", broken) });
      await enterAsGuest(page, api);
      await openPlaylist(page, "Сломанные");
      await page.locator(".trackTitle", { hasText: "Gone" }).click();
      await waitForText(page, ".toast", "Поток недоступен. Выберите другую версию.");
      await page.locator(".trackTitle", { hasText: "Lost File" }).click();
      await waitForText(page, ".toast", "Файл недоступен на этом устройстве");
      await context.close();
    },
  ],
];

await stack.run(scenarios);
