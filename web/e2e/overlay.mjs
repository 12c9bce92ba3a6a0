// The overlay card in Chromium beside the main page of the same context, the
// fan-out of what plays to the card and the shell, and the card's buttons
// acting on the main page's player.
import { join } from "node:path";
import { artefacts, check, openPage, pageOrigin, settle, waitForText } from "./harness.mjs";
import {
  button,
  enterAsGuest,
  guestLibrary,
  openPlaylist,
  prefsOf,
  startPlayerStack,
  tracks,
  waitPaused,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog } = stack;
const audioURL = (track) => `${api}/media/tracks/${track.ID}/audio`;

async function openCard(context) {
  const card = await context.newPage();
  const errors = [];
  card.on("pageerror", (error) => errors.push(String(error)));
  await card.setViewportSize({ width: 340, height: 58 });
  await card.goto(pageOrigin + "/#overlay");
  await card.waitForSelector(".floating");
  return { card, errors };
}

function look(card) {
  return card.evaluate(() => {
    const floating = document.querySelector(".floating");
    const style = getComputedStyle(floating);
    return {
      classes: floating.className,
      opacity: style.opacity,
      radius: style.borderTopLeftRadius,
      title: floating.querySelector(".text b").textContent,
      artist: floating.querySelector(".text span").textContent,
      cover: floating.querySelector("img.cover")?.getAttribute("src") ?? null,
      page: getComputedStyle(document.body).backgroundColor,
      drags: [floating, floating.querySelector(".text")].every((e) => e.hasAttribute("data-drag-region")),
    };
  });
}

function lastCall(page, command) {
  return page.evaluate(
    (command) => window.__hostCalls.filter((c) => c.command === command).at(-1)?.args ?? null,
    command,
  );
}

async function waitForCall(page, command, want) {
  try {
    await page.waitForFunction(
      ([command, want]) => window.__hostCalls.some((c) => c.command === command && JSON.stringify(c.args) === want),
      [command, JSON.stringify(want)],
      { polling: 50 },
    );
  } catch {
    throw new Error(`no ${command} ${JSON.stringify(want)}; last ${JSON.stringify(await lastCall(page, command))}`);
  }
}

// A state as publishNowPlaying sends it; a second channel object of the card's
// own page reaches the card as the main page's would.
function postState(card, state) {
  return card.evaluate((state) => {
    const channel = new BroadcastChannel("vellomar-player");
    channel.postMessage(state);
    channel.close();
  }, state);
}

const scenarios = [
  [
    "before any state the card is a square, nearly opaque card that calls nothing",
    async () => {
      const { context } = await openPage(browser, { api, catalog });
      // The main page of this context is closed first: nobody answers the greeting.
      await context.pages()[0].close();
      const { card, errors } = await openCard(context);
      const seen = await look(card);
      check(
        seen.classes === "floating mode0" && seen.opacity === "0.9" && seen.radius === "0px",
        "empty card: " + JSON.stringify(seen),
      );
      check(
        seen.title === "Vellomar" && seen.artist === "" && seen.cover === null,
        "empty card text: " + JSON.stringify(seen),
      );
      check(seen.page === "rgba(0, 0, 0, 0)" && seen.drags, "page background or drag regions: " + JSON.stringify(seen));
      check((await card.evaluate(() => window.__hostCalls)).length === 0, "the overlay page called the shell");
      await settle(card, errors);
      await context.close();
    },
  ],
  [
    "the card follows the main page's player and its buttons act on it",
    async () => {
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: {
          "settings:Гость": { started: true, onlineMeta: false, continue: false, overlay: 3 },
          "library:Гость": guestLibrary("Дорога", [tracks.long, tracks.tidal]),
        },
      });
      await enterAsGuest(page, api);
      await waitForCall(page, "overlay", { enabled: true, width: 340, height: 58, position: 2 });

      // The greeting is answered with the current state: nothing plays yet.
      const { card, errors: cardErrors } = await openCard(context);
      await card.waitForSelector(".floating.mode3");
      check((await look(card)).title === "Vellomar", "a title before any track");

      await openPlaylist(page, "Дорога");
      await button(page, "Слушать всё").click();
      await waitPlaying(page, audioURL(tracks.long));
      await waitForText(card, ".floating .text b", "Long Song");
      const playing = await look(card);
      check(playing.artist === "Quiet Hours" && playing.cover !== null, "playing card: " + JSON.stringify(playing));
      await waitForCall(page, "update_tray", {
        title: "Quiet Hours — Long Song",
        active: true,
        liked: false,
        logged: true,
        hide: true,
      });
      const presence = await lastCall(page, "discord_presence");
      check(
        presence.title === "Long Song" && presence.playing === true && Math.round(presence.duration) === 60,
        "presence: " + JSON.stringify(presence),
      );
      check(
        JSON.stringify(await lastCall(page, "playing")) ===
          JSON.stringify({ title: "", artist: "Quiet Hours", compact: false, hide: false }),
        "streaming page",
      );

      await card.getByRole("button", { name: "Играть", exact: true }).click();
      await waitPaused(page);
      await waitForCall(page, "update_tray", {
        title: "Quiet Hours — Long Song",
        active: false,
        liked: false,
        logged: true,
        hide: true,
      });
      await card.getByRole("button", { name: "Играть", exact: true }).click();
      await waitPlaying(page, audioURL(tracks.long));

      await card.getByRole("button", { name: "Дальше", exact: true }).click();
      await waitPlaying(page, audioURL(tracks.tidal));
      await waitForText(card, ".floating .text b", "Tidal Lines");

      const overlays = await page.evaluate(() => window.__hostCalls.filter((c) => c.command === "overlay").length);
      await card.getByRole("button", { name: "Закрыть", exact: true }).click();
      await page.waitForFunction(
        (n) => window.__hostCalls.filter((c) => c.command === "overlay").length > n,
        overlays,
        { polling: 50 },
      );
      check(
        JSON.stringify(await lastCall(page, "overlay")) ===
          JSON.stringify({ enabled: false, width: 340, height: 58, position: 2 }),
        "overlay after close",
      );
      check((await prefsOf(page)).overlay === 0, "the mode was not set to 0");
      check((await card.evaluate(() => window.__hostCalls)).length === 0, "the overlay page called the shell");
      await settle(page, errors);
      await settle(card, cardErrors);
      await context.close();
    },
  ],
  [
    "the card's modes, shape and opacity; its texts stay text",
    async () => {
      const { context } = await openPage(browser, { api, catalog });
      await context.pages()[0].close();
      const { card, errors } = await openCard(context);
      const art = "/mark.svg";
      const cases = [
        [{ overlay: 3 }, { width: 340, height: 58 }, "floating mode3", "0.9", "0px"],
        [{ overlay: 3, shape: 1, opacity: 60 }, { width: 340, height: 58 }, "floating mode3", "0.6", "18px"],
        [{ overlay: 2, opacity: 100 }, { width: 340, height: 58 }, "floating mode2", "1", "80px"],
        [{ overlay: 2, shape: 1, opacity: 5 }, { width: 340, height: 58 }, "floating mode2", "0.2", "80px"],
        [{ overlay: 1 }, { width: 1280, height: 720 }, "floating mode1", "0.9", "0px"],
      ];
      for (const [prefs, size, classes, opacity, radius] of cases) {
        await card.setViewportSize(size);
        await postState(card, { title: "<b>Sine</b> One", artist: "Fixture & Artist", art, playing: true, prefs });
        await card.waitForFunction((classes) => document.querySelector(".floating").className === classes, classes, {
          polling: 50,
        });
        const seen = await look(card);
        check(
          seen.opacity === opacity && seen.radius === radius,
          JSON.stringify(prefs) + " looks " + JSON.stringify(seen),
        );
        check(
          seen.title === "<b>Sine</b> One" && seen.artist === "Fixture & Artist" && seen.cover === art,
          "card texts: " + JSON.stringify(seen),
        );
        // One picture per mode.
        if (prefs.shape === undefined)
          await card.screenshot({
            path: join(artefacts, `overlay-card-mode${prefs.overlay}.png`),
            omitBackground: true,
          });
      }
      // Mode 1 stands in a column with a large cover.
      const column = await card.evaluate(() => {
        const floating = document.querySelector(".floating");
        return {
          direction: getComputedStyle(floating).flexDirection,
          cover: floating.querySelector("img.cover").getBoundingClientRect().width,
        };
      });
      check(column.direction === "column" && column.cover > 200, "full-screen card: " + JSON.stringify(column));
      await settle(card, errors);
      await context.close();
    },
  ],
];

await stack.run(scenarios);
