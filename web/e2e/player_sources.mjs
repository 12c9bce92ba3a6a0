// Where the player's audio comes from, in Chromium against the real server:
// Internet Archive through the catalogue server's ranges, Wikimedia Commons
// from the upload host, a shared catalogue entry through its ticket, and
// outside-service tracks, matched or handed to the service's page.
import { check, openPage } from "./harness.mjs";
import {
  audioState,
  currentTitle,
  enterAsGuest,
  guestLibrary,
  openPlaylist,
  playHeld,
  prefsOf,
  sharedCatalogue,
  signInWithPassword,
  startPlayerStack,
  tracks,
  until,
  waitPaused,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog, fixture, media } = stack;

const row = (page, title) => page.locator(".track.row", { hasText: title }).locator(".trackTitle");
const deezerTrack = { ID: "dz:777", Title: "Nothing Like It", Artist: "Far Away", Album: "" };
const deezerNamedLikeFile = { ID: "dz:555", Title: "Tone Two", Artist: "Second Band", Album: "" };

function guestPage(list) {
  return openPage(browser, {
    api,
    catalog,
    storage: {
      "settings:Гость": { started: true, onlineMeta: false, enqueue: false },
      "library:Гость": guestLibrary("Источники", list),
    },
  });
}

const scenarios = [
  [
    "an Internet Archive track streams from the catalogue server with ranges; Commons audio from its upload host",
    async () => {
      const { page, context, errors } = await guestPage([tracks.archive, tracks.commons]);
      await enterAsGuest(page, api);
      await openPlaylist(page, "Источники");

      await row(page, "Archive Tune").click();
      await waitPlaying(page, `${catalog}/stream?id=ia%3Afixture-item`);
      const ranged = fixture.seen.filter((r) => r.path === "/dev/stream" && r.query.id === tracks.archive.ID);
      check(
        ranged.some((r) => /^bytes=\d+-/.test(r.range)),
        "stream requests " + JSON.stringify(ranged),
      );

      const lookup = page.waitForResponse((r) => r.url() === `${api}/commons?id=4242`);
      await row(page, "Open Tune").click();
      check((await lookup).ok(), "the Commons lookup failed");
      const played = await waitPlaying(
        page,
        /^https:\/\/127\.0\.0\.1:\d+\/commons\/open-tune\.ogg$/,
        "the Commons file",
      );
      check(played.src.startsWith(stack.fakes.base), "Commons audio from " + played.src);
      check(errors.length === 0, errors.join("\n"));
      await context.close();
    },
  ],
  [
    "an outside track named like a catalogue file plays the file; one without a match opens in its service's player and the old track stays",
    async () => {
      const { page, context, calls } = await guestPage([tracks.long, deezerNamedLikeFile, deezerTrack]);
      await enterAsGuest(page, api);
      await openPlaylist(page, "Источники");
      check(
        (await page.locator(".track.row", { hasText: "Tone Two" }).locator(".rowLabel").textContent()) ===
          "Из медиатеки",
        "label of the matched row",
      );

      await row(page, "Tone Two").click();
      await waitPlaying(page, `${api}/media/tracks/${tracks.tone.ID}/audio`);
      await row(page, "Long Song").click();
      const before = await waitPlaying(page, `${api}/media/tracks/${tracks.long.ID}/audio`);

      // Inside the shell a Deezer track opens in the service's own player.
      await row(page, "Nothing Like It").click();
      await until(
        () => calls.some((c) => c.command === "music_panel" && c.args.action === "open"),
        "the service's player",
      );
      const opened = calls
        .filter((c) => c.command === "music_panel" && c.args.action === "open")
        .map((c) => c.args.link);
      check(opened.length === 1 && /\/track\/777$/.test(opened[0]), "opened " + JSON.stringify(opened));
      await waitPaused(page);
      const after = await audioState(page);
      check(after.src === before.src, "the element moved to " + after.src);
      await page.getByRole("button", { name: "Закрыть Deezer", exact: true }).click();
      await until(
        () => calls.some((c) => c.command === "music_panel" && c.args.action === "close"),
        "the player's close",
      );
      check((await currentTitle(page)) === "Long Song", "current " + (await currentTitle(page)));
      await context.close();
    },
  ],
  [
    "a member plays a shared entry through a ticket that the stored queue never keeps",
    async () => {
      const shared = await sharedCatalogue(media);
      try {
        const { page, context, errors } = await openPage(browser, {
          api: shared.server.base,
          catalog,
          storage: { ["settings:" + shared.member.storageID]: { started: true, onlineMeta: false } },
        });
        await signInWithPassword(page, shared.server.base, shared.member.login, shared.password);
        await openPlaylist(page, "Общее");
        const badge = page.locator(".track.row", { hasText: "Shared Tune" }).locator(".codec");
        check((await badge.textContent()) === "FLAC", "row badge " + (await badge.textContent()));
        check(
          (await badge.getAttribute("title")) === "FLAC · 16 бит · 44.1 кГц",
          "badge tooltip " + (await badge.getAttribute("title")),
        );

        const ticket = page.waitForResponse(
          (r) => r.url() === `${shared.server.base}/catalog?shared=play&id=${encodeURIComponent(shared.track.ID)}`,
        );
        // Held, the 3 s entry is still the queue's head when the stored queue is read.
        await playHeld(
          page,
          () => row(page, "Shared Tune").click(),
          new RegExp(`/media/tracks/${shared.track.ID}/audio\\?ticket=`),
          "the ticketed stream",
        );
        check((await ticket).ok(), "the ticket was refused");
        await page.waitForFunction(
          (key) => (localStorage.getItem(key) ?? "").includes("lastQueue"),
          "settings:" + shared.member.storageID,
        );
        const stored = (await prefsOf(page, shared.member.storageID)).lastQueue;
        check(stored[0]?.ID === shared.track.ID, "lastQueue " + JSON.stringify(stored));
        check(!JSON.stringify(stored).includes("ticket"), "lastQueue keeps a ticket: " + JSON.stringify(stored));
        check(errors.length === 0, errors.join("\n"));
        await context.close();
      } finally {
        shared.stop();
      }
    },
  ],
];

await stack.run(scenarios);
