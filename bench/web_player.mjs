#!/usr/bin/env node
// The web player in Debian's Chromium against a real vellomar-server, each
// measure beside a reference in the same page, rounds alternating, medians and
// ratios printed:
//   start  a press on "Слушать всё" until the player's element fires "playing",
//          against a bare audio element given the same catalogue address;
//   rows   TrackRows of 250 outside-service tracks beside 10,000 downloaded
//          library tracks, 1,000 shared and 250 catalogue entries (first render,
//          and again after an unrelated change), against 250 full tracks that
//          need no matching.
//
//   node bench/web_player.mjs [--rounds 9]
// Needs a build (scripts/build): build/test-bin/vellomar-server and web/dist.
import { pbkdf2Sync } from "node:crypto";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, openPage, startServer, waitForText } from "../web/e2e/harness.mjs";
import { catalogueFiles, mediaFixtures } from "../web/e2e/support/fixtures.mjs";
import { catalogueID } from "../web/e2e/support/player_steps.mjs";

const roundsArg = process.argv.indexOf("--rounds");
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 9;
const rowCount = 250;
const password = "bench password";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// A catalogue of the test media plus 250 empty entries (listed, never played),
// and a store with a shared catalogue of 1,000 entries whose member has a
// library of 10,000 downloaded tracks and the two lists the rows show.
function prepare() {
  const { catalog: media } = mediaFixtures();
  const folder = mkdtempSync(join(tmpdir(), "vellomar-bench-"));
  const catalog = join(folder, "catalog");
  mkdirSync(catalog);
  for (const name of Object.keys(catalogueFiles)) copyFileSync(join(media, name), join(catalog, name));
  for (let i = 0; i < rowCount; i += 1) writeFileSync(join(catalog, `Bench Band ${i} - Catalogue Song ${i}.mp3`), "");

  const salt = "ab".repeat(24);
  const hash = pbkdf2Sync(password, salt, 600_000, 32, "sha256").toString("hex");
  const downloaded = Array.from({ length: 10_000 }, (_, i) => ({ ID: `local:${String(i).padStart(8, "0")}-0000-4000-8000-000000000000`, Title: `Kept Song ${i}`, Artist: `Kept Band ${i % 300}`, Album: "" }));
  const outside = Array.from({ length: rowCount }, (_, i) => ({ ID: `dz:${100000 + i}`, Title: `Outside Song ${i}`, Artist: `Outside Band ${i % 40}`, Album: "Outside" }));
  const full = Array.from({ length: rowCount }, (_, i) => ({ ID: "vl:" + String(i).padStart(24, "0"), Title: `Full Song ${i}`, Artist: `Full Band ${i % 40}`, Album: "" }));
  const shared = Array.from({ length: 1000 }, (_, i) => ({ ID: "vl:" + (1e6 + i).toString(16).padStart(24, "a"), Title: `Shared Song ${i}`, Artist: `Shared Band ${i % 90}`, Album: "", Format: "FLAC", SampleRate: 44100, Bits: 16, duration: 180 + (i % 60) }));
  const library = {
    Revision: 1,
    Artists: ["Kept Band 1"],
    Likes: [],
    Albums: [],
    Tracks: [...downloaded, ...outside, ...full],
    Lists: [
      { Name: "Outside", IDs: outside.map((t) => t.ID) },
      { Name: "Full", IDs: full.map((t) => t.ID) },
    ],
    Privacy: {},
  };
  const account = (name, storage, friends, extra = {}) => ({ Name: name, StorageID: storage, Salt: salt, Hash: hash, Friends: friends, ...extra });
  const data = join(folder, "data");
  mkdirSync(data, { mode: 0o700 });
  const owner = "account-" + "0".repeat(48);
  const member = "account-" + "1".repeat(48);
  writeFileSync(
    join(data, "store.json"),
    JSON.stringify({ Shared: shared, Users: { owner: account("owner", owner, ["bench"]), bench: account("bench", member, ["owner"], { Library: library }) } }),
    { mode: 0o600 },
  );
  const cacheIndex = Object.fromEntries(downloaded.map((t) => [t.ID, 4_000_000]));
  return { folder, catalog, data, owner, member, cacheIndex };
}

// Milliseconds from a click to the list's rows in the document.
function timeRows(page, tile) {
  return page.evaluate(
    async ({ tile, count }) => {
      const target = [...document.querySelectorAll(".tile")].find((t) => t.querySelector("b")?.textContent === tile);
      const start = performance.now();
      target.click();
      while (document.querySelectorAll(".track.row").length !== count) await new Promise((done) => setTimeout(done, 0));
      return performance.now() - start;
    },
    { tile, count: rowCount },
  );
}

// Milliseconds of the whole tree rendered again for a change that leaves the
// rows as they are: the search panel opens and closes ("service" shows every
// row's badge either way).
function timeRerender(page) {
  return page.evaluate(async () => {
    const settle = () => new Promise((done) => setTimeout(done, 0));
    const key = (init) => window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init }));
    const start = performance.now();
    key({ key: "k", ctrlKey: true });
    await settle();
    key({ key: "Escape" });
    await settle();
    return (performance.now() - start) / 2;
  });
}

async function rowsBench(browser, api, prepared) {
  const { page, context } = await openPage(browser, {
    api,
    storage: { ["settings:" + prepared.member]: { started: true, onlineMeta: false, service: true, cacheIndex: prepared.cacheIndex } },
  });
  await waitForText(page, "h1", "С возвращением!");
  const shared = page.waitForResponse((r) => r.url() === api + "/catalog?shared=list");
  const catalogue = page.waitForResponse((r) => r.url() === api + "/catalog");
  await page.fill("input[name=Login]", "bench");
  await page.fill("input[name=Password]", password);
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  await Promise.all([shared, catalogue]);
  await page.getByRole("button", { name: "Медиатека", exact: true }).click();
  await page.waitForSelector(".tile");

  const times = { Outside: { first: [], again: [] }, Full: { first: [], again: [] } };
  for (let round = 0; round <= rounds; round += 1) {
    const order = round % 2 === 0 ? ["Outside", "Full"] : ["Full", "Outside"];
    for (const list of order) {
      const first = await timeRows(page, list);
      const again = await timeRerender(page);
      // Round 0 warms the page up and is not counted.
      if (round > 0) {
        times[list].first.push(first);
        times[list].again.push(again);
      }
      await page.getByRole("button", { name: "Назад", exact: true }).click();
      await page.waitForSelector(".tile");
    }
  }
  // What the outside rows say they would play as (no match: the service's page).
  await timeRows(page, "Outside");
  const labels = await page.evaluate(() => [...new Set([...document.querySelectorAll(".rowLabel")].map((l) => l.textContent))]);
  await context.close();
  return { times, labels };
}

async function startBench(browser, api) {
  const list = [catalogueID("Lumen Harbor - Tidal Lines.flac"), catalogueID("Second Band - Tone Two.flac")];
  const { page, context } = await openPage(browser, {
    api,
    storage: {
      "settings:Гость": { started: true, onlineMeta: false, preload: false },
      "library:Гость": {
        Revision: 0,
        Artists: [],
        Likes: [],
        Albums: [],
        Tracks: [
          { ID: list[0], Title: "Tidal Lines", Artist: "Lumen Harbor", Album: "" },
          { ID: list[1], Title: "Tone Two", Artist: "Second Band", Album: "" },
        ],
        Lists: [{ Name: "Bench", IDs: list }],
        Privacy: {},
      },
    },
  });
  const catalogue = page.waitForResponse((r) => r.url() === api + "/catalog");
  await page.getByRole("button", { name: "Продолжить как гость", exact: true }).click();
  await catalogue;
  await page.getByRole("button", { name: "Медиатека", exact: true }).click();
  await page.locator(".tile", { hasText: "Bench" }).click();
  await page.waitForSelector(".track.row");
  const address = `${api}/media/tracks/${list[0]}/audio`;

  const player = () =>
    page.evaluate(async () => {
      const element = document.getElementById("player-audio");
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Слушать всё");
      const playing = new Promise((done) => element.addEventListener("playing", done, { once: true }));
      const start = performance.now();
      button.click();
      await playing;
      const took = performance.now() - start;
      element.pause();
      return took;
    });
  const bare = () =>
    page.evaluate(async (src) => {
      const element = new Audio();
      element.crossOrigin = "anonymous";
      const playing = new Promise((done) => element.addEventListener("playing", done, { once: true }));
      const start = performance.now();
      element.src = src;
      await element.play();
      await playing;
      const took = performance.now() - start;
      element.pause();
      element.removeAttribute("src");
      element.load();
      return took;
    }, address);

  const times = { player: [], bare: [] };
  for (let round = 0; round <= rounds; round += 1) {
    const order = round % 2 === 0 ? [["player", player], ["bare", bare]] : [["bare", bare], ["player", player]];
    for (const [name, measure] of order) {
      const took = await measure();
      if (round > 0) times[name].push(took);
    }
  }
  await context.close();
  return times;
}

const prepared = prepare();
const server = await startServer({ VELLOMAR_CATALOG: prepared.catalog, VELLOMAR_SHARED_OWNER: prepared.owner }, { data: prepared.data });
const browser = await launchBrowser();
try {
  const start = await startBench(browser, server.base);
  const { times: rows, labels } = await rowsBench(browser, server.base, prepared);
  const line = (what, mine, reference) =>
    console.log(`${what.padEnd(44)} ${median(mine).toFixed(1).padStart(8)} ms  reference ${median(reference).toFixed(1).padStart(8)} ms  ratio ${(median(mine) / median(reference)).toFixed(2)}`);
  console.log(`web player, ${rounds} rounds each (medians; the reference in the same page)`);
  line("Слушать всё → playing (vs bare element)", start.player, start.bare);
  line("250 outside rows, first render (vs full)", rows.Outside.first, rows.Full.first);
  line("250 outside rows, render again (vs full)", rows.Outside.again, rows.Full.again);
  console.log("row labels seen: " + labels.join(", "));
} finally {
  await browser.close();
  server.stop();
  rmSync(prepared.folder, { recursive: true, force: true });
}
