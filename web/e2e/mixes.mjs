// Mixes in Chromium against the real server: "Моя волна" from a taste artist,
// a seed nobody has, the device without downloads, and a member's shared entry.
import { check, openPage, waitForText } from "./harness.mjs";
import {
  enterAsGuest,
  guestLibrary,
  sharedCatalogue,
  signInWithPassword,
  startPlayerStack,
  tracks,
  waitPlaying,
} from "./support/player_steps.mjs";

// Commons finds nothing, so a seed nobody has gets no answer anywhere.
const stack = await startPlayerStack({ lookups: { commons: { batchcomplete: "" } } });
const { api, browser, catalog, fixture, media } = stack;

// Platform places of the source buttons.
const catalogueSource = 12;
const deviceSource = 13;

function guestWith(prefs, artists = []) {
  return openPage(browser, {
    api,
    catalog,
    storage: {
      "settings:Гость": { started: true, onlineMeta: false, ...prefs },
      "library:Гость": { ...guestLibrary("Пусто", []), Lists: [], Artists: artists },
    },
  });
}

const listen = (page) => page.locator(".hero button", { hasText: "Слушать" }).click();

const scenarios = [
  [
    '"Моя волна" plays a catalogue file of a taste artist, whatever its case',
    async () => {
      const { page, context, errors } = await guestWith({}, ["mira sol"]);
      await enterAsGuest(page, api);
      await listen(page);
      await waitPlaying(page, `${api}/media/tracks/${tracks.lanterns.ID}/audio`);
      check(errors.length === 0, errors.join("\n"));
      await context.close();
    },
  ],
  [
    "a seed nobody has opens the search panel with it once Commons and the archive come back empty",
    async () => {
      const seed = "Nobody Plays This";
      const { page, context, errors } = await guestWith({}, [seed]);
      await enterAsGuest(page, api);
      const commons = page.waitForResponse((r) => r.url() === `${api}/commons?q=${encodeURIComponent(seed)}`);
      await listen(page);
      check((await commons).ok(), "the Commons search failed");
      await page.waitForSelector(".finder input");
      check(
        (await page.inputValue(".finder input")) === seed,
        "search query " + (await page.inputValue(".finder input")),
      );
      check(
        fixture.seen.some((s) => s.path === "/dev/search" && s.query.q === seed && s.query.src === "ia"),
        "no archive search: " + JSON.stringify(fixture.seen.slice(-3)),
      );
      check(
        (await page.evaluate(() => document.getElementById("player-audio").getAttribute("src") ?? "")) === "",
        "something played",
      );
      check(errors.length === 0, errors.join("\n"));
      await context.close();
    },
  ],
  [
    "the device source without downloads asks for music",
    async () => {
      const { page, context } = await guestWith({ platform: deviceSource });
      // The device source asks the server for no catalogue list.
      await waitForText(page, "h1", "С возвращением!");
      await page.getByRole("button", { name: "Продолжить как гость", exact: true }).click();
      await waitForText(page, ".hero h1", "На твоей");
      await listen(page);
      await waitForText(page, ".toast", "Добавьте музыку в медиатеку");
      await context.close();
    },
  ],
  [
    "a member on the catalogue source plays a shared entry",
    async () => {
      const shared = await sharedCatalogue(media);
      try {
        const { page, context, errors } = await openPage(browser, {
          api: shared.server.base,
          catalog,
          storage: {
            ["settings:" + shared.member.storageID]: { started: true, onlineMeta: false, platform: catalogueSource },
          },
        });
        await signInWithPassword(page, shared.server.base, "e2e.member", shared.password);
        await listen(page);
        await waitPlaying(page, new RegExp(`/media/tracks/${shared.track.ID}/audio\\?ticket=`), "the shared entry");
        check(errors.length === 0, errors.join("\n"));
        await context.close();
      } finally {
        shared.stop();
      }
    },
  ],
];

await stack.run(scenarios);
