#!/usr/bin/env node
// The library pages in Debian's Chromium with a library of 10,000 tracks and
// 500 playlists, each measure beside a reference in the same page, rounds
// alternating, medians and ratios printed:
//   first   the library's tab "Все" and the list page of 10,000 liked tracks,
//           from a press until every row is laid out, against the same 10,000
//           titles made as plain rows;
//   update  a change that leaves the library alone while the page shows (a
//           toast, play and pause), against that page's own first render.
//
//   node bench/web_library.mjs [--rounds 7]
// Needs a build (scripts/build): build/test-bin/vellomar-server and web/dist.
import { launchBrowser, openPage, startServer, waitForText } from "../web/e2e/harness.mjs";
import { mediaFixtures } from "../web/e2e/support/fixtures.mjs";
import { catalogueID } from "../web/e2e/support/player_steps.mjs";

const roundsArg = process.argv.indexOf("--rounds");
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 7;
const trackCount = 10_000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// A guest library at the server's limits: 10,000 tracks, all liked, and 500
// playlists of 20 tracks each; the queue holds a catalogue track to play.
function library() {
  const hex = (i) => i.toString(16).padStart(24, "0");
  const tracks = Array.from({ length: trackCount }, (_, i) => ({ ID: "vl:" + hex(i + 1), Title: `Bench Song ${i}`, Artist: `Bench Band ${i % 300}`, Album: `Album ${i % 700}` }));
  const playing = { ID: catalogueID("Quiet Hours - Long Song.flac"), Title: "Long Song", Artist: "Quiet Hours", Album: "" };
  tracks[0] = playing;
  return {
    Revision: 0,
    Artists: Array.from({ length: 40 }, (_, i) => `Bench Band ${i}`),
    Likes: tracks.map((t) => t.ID),
    Albums: tracks.slice(0, 100).map((t) => t.ID),
    Tracks: tracks,
    Lists: Array.from({ length: 500 }, (_, i) => ({ Name: `Playlist ${i}`, IDs: tracks.slice((i * 20) % trackCount, ((i * 20) % trackCount) + 20).map((t) => t.ID) })),
    Privacy: {},
    playing,
  };
}

// Milliseconds from an action to `done()` holding, with the page laid out.
const timed = (page, action, done) =>
  page.evaluate(
    async ({ action, done }) => {
      const act = new Function(action);
      const holds = new Function(done);
      const start = performance.now();
      act();
      while (!holds()) await new Promise((next) => setTimeout(next, 0));
      void document.body.getBoundingClientRect().height;
      return performance.now() - start;
    },
    { action, done },
  );

const click = (selector, text) => `[...document.querySelectorAll(${JSON.stringify(selector)})].find((b) => b.textContent.trim() === ${JSON.stringify(text)}).click();`;
const press = (label) => `document.querySelector(${JSON.stringify(`[aria-label="${label}"]`)}).click();`;
// Long lists render the rows in sight: shown once the rows fill the area.
const rowsShown = (page) => `const rows = document.querySelectorAll(".page.${page} .track.row"); return rows.length > 0 && rows[rows.length - 1].getBoundingClientRect().top > document.querySelector("main").clientHeight;`;

// The same titles as plain rows in the page's main area, then removed.
const reference = (page) =>
  page.evaluate((count) => {
    const titles = [...Array(count).keys()].map((i) => `Bench Song ${i}`);
    const main = document.querySelector("main");
    const start = performance.now();
    const list = document.createElement("div");
    for (const title of titles) {
      const row = document.createElement("div");
      row.className = "plainRow";
      row.textContent = title;
      list.append(row);
    }
    main.append(list);
    void document.body.getBoundingClientRect().height;
    const took = performance.now() - start;
    list.remove();
    return took;
  }, trackCount);

async function bench(browser, api) {
  const { playing, ...lib } = library();
  const { page, context } = await openPage(browser, {
    api,
    storage: { "settings:Гость": { started: true, onlineMeta: false, preload: false, lastQueue: [playing], restore: 2 }, "library:Гость": lib },
  });
  await page.getByRole("button", { name: "Продолжить как гость", exact: true }).click();
  await waitForText(page, ".hero h1", "На твоей");

  const times = { reference: [], tab: [], list: [], tabToast: [], tabPlay: [], listPlay: [] };
  const keep = (round, name, value) => round > 0 && times[name].push(value);
  // Play, then pause: two renders of the whole page for the player's state alone.
  const playPause = async () => {
    const start = await timed(page, `document.getElementById("player-audio").play();`, `return document.querySelector(".mini [aria-label='Пауза']") !== null;`);
    const stop = await timed(page, `document.getElementById("player-audio").pause();`, `return document.querySelector(".mini [aria-label='Играть']") !== null;`);
    return (start + stop) / 2;
  };
  const toast = () => timed(page, press("Обновить"), `return document.querySelector(".toast") !== null;`);
  const noToast = () => page.waitForSelector(".toast", { state: "detached", timeout: 10_000 });

  for (let round = 0; round <= rounds; round += 1) {
    keep(round, "reference", await reference(page));
    // The library's tab "Все", reached from home.
    await page.evaluate(press("Медиатека"));
    await page.waitForSelector(".tabs");
    await page.evaluate(click(".tabs button", "Плейлисты"));
    await page.evaluate(press("Главная"));
    await page.waitForSelector(".hero");
    await page.evaluate(press("Медиатека"));
    keep(round, "tab", await timed(page, click(".tabs button", "Все"), rowsShown("library")));
    keep(round, "tabToast", await toast());
    keep(round, "tabPlay", await playPause());
    await noToast();
    // The liked tracks' list page.
    keep(round, "list", await timed(page, `[...document.querySelectorAll(".tile")].find((t) => t.querySelector("b")?.textContent === "Любимые").click();`, rowsShown("list")));
    keep(round, "listPlay", await playPause());
    await page.evaluate(press("Главная"));
    await page.waitForSelector(".hero");
  }
  await context.close();
  return times;
}

const { catalog } = mediaFixtures();
const server = await startServer({ VELLOMAR_CATALOG: catalog });
const browser = await launchBrowser();
try {
  const t = await bench(browser, server.base);
  const line = (what, mine, against, label) =>
    console.log(`${what.padEnd(40)} ${median(mine).toFixed(1).padStart(8)} ms  ${label.padEnd(14)} ${median(against).toFixed(1).padStart(8)} ms  ratio ${(median(mine) / median(against)).toFixed(2)}`);
  console.log(`library pages, 10,000 tracks and 500 playlists, ${rounds} rounds (medians; the reference in the same page)`);
  line("tab \"Все\", first render", t.tab, t.reference, "plain rows");
  line("10,000-track list, first render", t.list, t.reference, "plain rows");
  line("tab \"Все\", a toast", t.tabToast, t.tab, "first render");
  line("tab \"Все\", play or pause", t.tabPlay, t.tab, "first render");
  line("10,000-track list, play or pause", t.listPlay, t.list, "first render");
} finally {
  await browser.close();
  server.stop();
}
