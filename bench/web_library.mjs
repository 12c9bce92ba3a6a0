#!/usr/bin/env node
// The library pages in Debian's Chromium with a library of 10,000 tracks and
// 500 playlists, each measure beside a reference in the same page, rounds
// alternating, medians and ratios printed:
//   first   the library's tab "Все" and the list page of 10,000 liked tracks,
//           from a press until every row is laid out, against the same 10,000
//           titles made as plain rows;
//   update  a change that leaves the library alone while the page shows (a
//           toast, play and pause), against that page's own first render;
//   changes signed in with libraries of 100, 1,000 and 10,000 tracks (one
//           playlist of 20 per 20 tracks, half of them liked), on a playlist's
//           page: a like, an unlike, an add to another playlist and a removal,
//           each from the press to the end of the first frame that shows it,
//           against the 100-track library; and the main thread's long tasks
//           (over 50 ms) in the 2 s after each press, where the local copy, the
//           upload and storing the revision it returns fall too.
//
//   search  search as you type over 100, 1,000 and 10,000 downloaded tracks,
//           key by key, from the key until its rows are laid out, against a
//           plain filter of the same texts that puts the same rows' markup in
//           the page.
//   lists   playlists of 20 to 10,000 tracks opened from the library, from the
//           press until the rows it shows are laid out, against the same
//           page's markup put in the page as static rows;
//   scroll  the library's tab "Все" at 100, 1,000 and 10,000 tracks scrolled
//           a step every frame, the mean time between frames, against the
//           100-track library.
//
//   node bench/web_library.mjs [--rounds 7] [--part pages|changes|search|lists|scroll] [--profile]
// --profile runs one more change round, search, list opening and scroll at
// the largest size under Chromium's profiler and prints where their time goes.
// Needs a build (scripts/build): build/test-bin/vellomar-server and web/dist.
import { pbkdf2Sync } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, openPage, startServer, waitForText } from "../web/e2e/harness.mjs";
import { mediaFixtures } from "../web/e2e/support/fixtures.mjs";
import { catalogueID } from "../web/e2e/support/player_steps.mjs";

const roundsArg = process.argv.indexOf("--rounds");
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 7;
const partArg = process.argv.indexOf("--part");
const part = partArg > 0 ? process.argv[partArg + 1] : "all";
const profiling = process.argv.includes("--profile");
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


const sizes = [100, 1_000, 10_000];
const password = "bench password";

// A store with one account per size; each library holds `size` tracks, half
// of them liked, and a playlist of 20 per 20 tracks.
function changesStore() {
  const folder = mkdtempSync(join(tmpdir(), "vellomar-bench-"));
  const data = join(folder, "data");
  mkdirSync(data, { mode: 0o700 });
  const salt = "ab".repeat(24);
  const hash = pbkdf2Sync(password, salt, 600_000, 32, "sha256").toString("hex");
  const users = {};
  for (const size of sizes) {
    const hex = (i) => i.toString(16).padStart(24, "0");
    const tracks = Array.from({ length: size }, (_, i) => ({ ID: "vl:" + hex(i + 1), Title: `Bench Song ${i}`, Artist: `Bench Band ${i % 300}`, Album: `Album ${i % 700}` }));
    const library = {
      Revision: 1,
      Artists: Array.from({ length: 40 }, (_, i) => `Bench Band ${i}`),
      Likes: tracks.filter((_, i) => i % 2 === 1).map((t) => t.ID),
      Albums: tracks.slice(0, 100).map((t) => t.ID),
      Tracks: tracks,
      Lists: Array.from({ length: size / 20 }, (_, i) => ({ Name: `Playlist ${i}`, IDs: tracks.slice(i * 20, i * 20 + 20).map((t) => t.ID) })),
      Privacy: {},
    };
    users["bench" + size] = { Name: "bench" + size, StorageID: "account-" + String(size).padStart(48, "0"), Salt: salt, Hash: hash, Friends: [], Library: library };
  }
  writeFileSync(join(data, "store.json"), JSON.stringify({ Users: users }), { mode: 0o600 });
  return { folder, data, users };
}

// Counts the page's library uploads still under way, so one measure never
// overlaps the last one's upload, and keeps the main thread's long tasks. An
// upload goes from the page's request worker (the message handing it over
// names its method and address, its answer the same id) or, without one, from
// the page's own fetch.
function instrumentChanges() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask" });
  window.__uploads = 0;
  window.__uploadsBy = { worker: 0, page: 0 };
  const isUpload = (method, url) => method === "PUT" && String(url).endsWith("/library");
  const send = window.fetch;
  window.fetch = (input, init) => {
    if (!isUpload(init?.method, input)) return send(input, init);
    window.__uploads += 1;
    window.__uploadsBy.page += 1;
    return send(input, init).finally(() => (window.__uploads -= 1));
  };
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      const uploads = new Set();
      this.addEventListener("message", ({ data }) => uploads.delete(data?.id) && (window.__uploads -= 1));
      this.postMessage = (message, ...rest) => {
        if (isUpload(message?.method, message?.url)) {
          uploads.add(message.id);
          window.__uploads += 1;
          window.__uploadsBy.worker += 1;
        }
        return PageWorker.prototype.postMessage.call(this, message, ...rest);
      };
    }
  };
}

async function changesPage(browser, api, user) {
  const { page, context } = await openPage(browser, { api, storage: { ["settings:" + user.StorageID]: { started: true, onlineMeta: false, preload: false } }, instrument: instrumentChanges });
  await waitForText(page, "h1", "С возвращением!");
  await page.fill("input[name=Login]", user.Name);
  await page.fill("input[name=Password]", password);
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  await waitForText(page, ".hero h1", "На твоей");
  await page.getByRole("button", { name: "Медиатека", exact: true }).click();
  await page.locator(".tile", { hasText: "Playlist 0" }).click();
  await page.waitForSelector(".page.list .track.row");
  return { page, context };
}

// Long tasks are watched for this long after each press.
const watchMillis = 2_000;

// A change pressed: the milliseconds from the press to the end of the first
// frame after which `done()` holds, and the main thread's long tasks that
// start within `watchMillis` of the press. A frame's end is a task queued from
// its first animation callback: it runs once the frame's style, layout and
// paint are done, and the callback asked for before the press comes before
// any the press asks for.
const changeTimed = (page, action, done) =>
  page.evaluate(
    async ({ action, done, watch }) => {
      const act = new Function(action);
      const holds = new Function(done);
      const frameEnd = () =>
        new Promise((next) =>
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = next;
            channel.port2.postMessage(0);
          }),
        );
      const first = frameEnd();
      const pressed = performance.now();
      act();
      await first;
      while (!holds()) await frameEnd();
      const frame = performance.now() - pressed;
      // The observer hears of a task after it; a moment past the window, all are in.
      while (performance.now() < pressed + watch + 100) await new Promise((next) => setTimeout(next, 50));
      const long = window.__longTasks.filter((t) => t.start >= pressed - 1 && t.start < pressed + watch).map((t) => t.duration);
      return { frame, long };
    },
    { action, done, watch: watchMillis },
  );

const rowButton = (label, row = 0) => `document.querySelectorAll(".page.list .track.row")[${row}].querySelector('[aria-label="${label}"]')`;
const toastCount = `(window.__toasts ?? []).length`;

// One round on a playlist's page: a like and an unlike of its first row, its
// track added to the next playlist, then removed there; the library ends as
// it began.
async function changesRound(page) {
  const step = (what) => process.env.BENCH_TRACE && console.error(what);
  // An upload's answer is still handled after its request ends: the revision
  // it returns is stored with the library after the next frame. Two frames and
  // a timer on, that is done, and the next press does not share its time.
  const settled = async () => {
    await page.waitForFunction(() => window.__uploads === 0, null, { polling: 20, timeout: 60_000 });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)))));
  };
  const heart = rowButton("Любимые");
  const like = await changeTimed(page, `${heart}.click();`, `return ${heart}.classList.contains("active");`);
  await settled();
  step("like");
  const unlike = await changeTimed(page, `${heart}.click();`, `return !${heart}.classList.contains("active");`);
  await settled();
  step("unlike");
  // The add is seen by its toast: the last round's, with the same text, must be gone.
  await page.waitForSelector(".toast", { state: "detached", timeout: 10_000 });
  await page.evaluate(`${rowButton("В плейлист")}.click()`);
  await page.waitForSelector(".modal button.row, dialog button.row, button.row:not(.track)");
  step("dialog");
  const before = await page.evaluate(toastCount);
  const add = await changeTimed(
    page,
    `[...document.querySelectorAll("button.row")].find((b) => b.textContent.trim() === "Playlist 1").click();`,
    `return ${toastCount} > ${before};`,
  );
  await settled();
  step("add");
  await page.getByRole("button", { name: "Назад", exact: true }).click();
  await page.locator(".tile", { hasText: "Playlist 1" }).first().click();
  await page.waitForFunction(() => document.querySelectorAll(".page.list .track.row").length === 21);
  const row = await page.evaluate(() => [...document.querySelectorAll(".page.list .track.row")].findIndex((r) => r.querySelector("b").textContent === "Bench Song 0"));
  const removal = await changeTimed(page, `${rowButton("Убрать", row)}.click();`, `return document.querySelectorAll(".page.list .track.row").length === 20;`);
  await settled();
  step("removal");
  await page.getByRole("button", { name: "Назад", exact: true }).click();
  await page.locator(".tile", { hasText: "Playlist 0" }).first().click();
  await page.waitForFunction(() => document.querySelectorAll(".page.list .track.row").length === 20);
  return { like, unlike, add, removal };
}

async function changesBench(browser, api, users) {
  const pages = [];
  for (const size of sizes) {
    if (process.env.BENCH_TRACE) console.error("signing in", size);
    pages.push(await changesPage(browser, api, users["bench" + size]));
  }
  const times = sizes.map(() => ({ like: [], unlike: [], add: [], removal: [] }));
  for (let round = 0; round <= rounds; round += 1) {
    const order = sizes.map((_, i) => i);
    if (round % 2 === 1) order.reverse();
    for (const i of order) {
      await pages[i].page.bringToFront();
      const took = await changesRound(pages[i].page);
      if (round > 0) for (const [name, value] of Object.entries(took)) times[i][name].push(value);
    }
  }
  const uploadsBy = await pages[pages.length - 1].page.evaluate(() => window.__uploadsBy);
  if (profiling) await profileRound(pages[pages.length - 1]);
  for (const { context } of pages) await context.close();
  return { times, uploadsBy };
}

// One change round under the profiler: the functions with the most time of
// their own, and the share of the round each takes.
function profileRound({ page, context }) {
  return profiled(page, context, `one change round at ${sizes[sizes.length - 1].toLocaleString("en")} tracks`, () => changesRound(page));
}

async function profiled(page, context, what, run) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  await run();
  const { profile } = await cdp.send("Profiler.stop");
  const own = new Map();
  const gaps = profile.timeDeltas;
  const byID = new Map(profile.nodes.map((n) => [n.id, n]));
  let total = 0;
  profile.samples.forEach((id, i) => {
    const node = byID.get(id);
    const f = node.callFrame;
    if (f.functionName === "(idle)" || f.functionName === "(program)") return;
    const name = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    own.set(name, (own.get(name) ?? 0) + gaps[i]);
    total += gaps[i];
  });
  console.log(`profile of ${what}: ${(total / 1000).toFixed(0)} ms busy; most time of their own:`);
  for (const [name, micros] of [...own].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${(micros / 1000).toFixed(1).padStart(8)} ms  ${((100 * micros) / total).toFixed(1).padStart(5)} %  ${name}`);
}

const query = "song 12";

// A guest whose device holds `size` downloaded tracks, searching the device.
async function searchPage(browser, api, size) {
  const tracks = Array.from({ length: size }, (_, i) => ({ ID: `local:${String(i).padStart(8, "0")}-0000-4000-8000-000000000000`, Title: `Bench Song ${i}`, Artist: `Bench Band ${i % 300}`, Album: "" }));
  const lib = { Revision: 0, Artists: ["Bench Band 1"], Likes: [], Albums: [], Tracks: tracks, Lists: [], Privacy: {} };
  const cacheIndex = Object.fromEntries(tracks.map((t) => [t.ID, 4_000_000]));
  const { page, context } = await openPage(browser, { api, storage: { "settings:Гость": { started: true, onlineMeta: false, preload: false, platform: 13, cacheIndex }, "library:Гость": lib } });
  await page.getByRole("button", { name: "Продолжить как гость", exact: true }).click({ timeout: 120_000 });
  await waitForText(page, ".hero h1", "На твоей", 120_000);
  await page.evaluate(() => {
    // A turn of the event loop without the clamp of nested timers (4 ms after
    // five), which would be charged to every key.
    window.__turn = () =>
      new Promise((next) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = next;
        channel.port2.postMessage(0);
      });
    // Rows are there once their count is the same a turn later; then laid out.
    window.__rowsSettled = async (root) => {
      let last = -1;
      for (;;) {
        await window.__turn();
        const count = root().querySelectorAll(".track.row").length;
        if (count === last) break;
        last = count;
      }
      void document.body.getBoundingClientRect().height;
    };
  });
  return { page, context };
}

// Types the query key by key into an open search; each key's milliseconds
// until its rows are laid out, and the rows' markup.
const typeQuery = (page) =>
  page.evaluate(async (query) => {
    const turn = window.__turn;
    window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "k", ctrlKey: true }));
    while (!document.querySelector(".finder input")) await turn();
    const input = document.querySelector(".finder input");
    // The first key comes once the panel is open and its field focused, two
    // frames on, as a person's would: the panel's opening is not the key's.
    while (document.activeElement !== input) await turn();
    for (let frame = 0; frame < 2; frame += 1) await new Promise((next) => requestAnimationFrame(next));
    const times = [];
    const markup = [];
    for (let n = 1; n <= query.length; n += 1) {
      const start = performance.now();
      input.value = query.slice(0, n);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await window.__rowsSettled(() => document.querySelector(".found"));
      times.push(performance.now() - start);
      markup.push(document.querySelector(".found").innerHTML);
    }
    window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "Escape" }));
    while (document.querySelector(".finder")) await new Promise((next) => setTimeout(next, 0));
    return { times, markup };
  }, query);

// The reference: each key filters the same texts plainly and puts the rows the
// search showed, as static markup, in the page's main area, then waits for
// them by the search's own rule (the count the same a turn later), so a frame
// drawn meanwhile is charged to both alike.
const plainFilter = (page, markup, size) =>
  page.evaluate(
    async ({ query, markup, size }) => {
      const texts = Array.from({ length: size }, (_, i) => `bench band ${i % 300} bench song ${i} `);
      const main = document.querySelector("main");
      const box = document.createElement("div");
      main.append(box);
      const times = [];
      for (let n = 1; n <= query.length; n += 1) {
        const start = performance.now();
        const words = query.slice(0, n).toLowerCase().split(" ");
        const hits = texts.filter((t) => words.every((w) => t.includes(w)));
        box.innerHTML = hits.length > 0 ? markup[n - 1] : "";
        await window.__rowsSettled(() => box);
        times.push(performance.now() - start);
      }
      box.remove();
      return times;
    },
    { query, markup, size },
  );

async function searchBench(browser, api) {
  const pages = [];
  for (const size of sizes) pages.push(await searchPage(browser, api, size));
  const times = sizes.map(() => ({ first: [], rest: [], plainFirst: [], plainRest: [] }));
  for (let round = 0; round <= rounds; round += 1) {
    for (const i of round % 2 === 1 ? [2, 1, 0] : [0, 1, 2]) {
      const { page } = pages[i];
      const typed = await typeQuery(page);
      const plain = await plainFilter(page, typed.markup, sizes[i]);
      if (round === 0) continue;
      const rest = (list) => list.slice(1).reduce((a, b) => a + b, 0) / (list.length - 1);
      times[i].first.push(typed.times[0]);
      times[i].rest.push(rest(typed.times));
      times[i].plainFirst.push(plain[0]);
      times[i].plainRest.push(rest(plain));
    }
  }
  if (profiling) {
    const { page, context } = pages[pages.length - 1];
    await profiled(page, context, `the search typed at ${sizes[sizes.length - 1].toLocaleString("en")} tracks`, () => typeQuery(page));
  }
  for (const { context } of pages) await context.close();
  return times;
}

const load = () => {
  const [one] = readFileSync("/proc/loadavg", "utf8").split(" ");
  return `load ${one} on ${availableParallelism()} processors`;
};
const line = (what, mine, against, label) =>
  console.log(`${what.padEnd(40)} ${median(mine).toFixed(1).padStart(8)} ms  ${label.padEnd(14)} ${median(against).toFixed(1).padStart(8)} ms  ratio ${(median(mine) / median(against)).toFixed(2)}`);

async function runPages(browser) {
  const { catalog } = mediaFixtures();
  const server = await startServer({ VELLOMAR_CATALOG: catalog });
  try {
    const t = await bench(browser, server.base);
    console.log(`library pages, 10,000 tracks and 500 playlists, ${rounds} rounds (medians; the reference in the same page; ${load()})`);
    line("tab \"Все\", first render", t.tab, t.reference, "plain rows");
    line("10,000-track list, first render", t.list, t.reference, "plain rows");
    line("tab \"Все\", a toast", t.tabToast, t.tab, "first render");
    line("tab \"Все\", play or pause", t.tabPlay, t.tab, "first render");
    line("10,000-track list, play or pause", t.listPlay, t.list, "first render");
  } finally {
    server.stop();
  }
}

async function runChanges(browser) {
  const store = changesStore();
  const server = await startServer({}, { data: store.data });
  try {
    const { times: t, uploadsBy } = await changesBench(browser, server.base, store.users);
    console.log(`library changes on a playlist's page, signed in, ${rounds} rounds: the press to the end of the next frame showing it (medians; the 100-track library in the same run; ${load()})`);
    console.log(`uploads at ${sizes[sizes.length - 1].toLocaleString("en")} tracks: ${uploadsBy.worker} from the request worker, ${uploadsBy.page} from the page's own fetch`);
    const frames = (list) => list.map((r) => r.frame);
    for (const name of ["like", "unlike", "add", "removal"])
      for (let i = 1; i < sizes.length; i += 1) line(`${name}, ${sizes[i].toLocaleString("en")} tracks`, frames(t[i][name]), frames(t[0][name]), "100 tracks");
    console.log(`the main thread's long tasks (over 50 ms) within ${watchMillis / 1000} s of each press: rounds with any, median of their sum per press, the longest`);
    for (const name of ["like", "unlike", "add", "removal"])
      for (let i = 0; i < sizes.length; i += 1) {
        const sums = t[i][name].map((r) => r.long.reduce((a, b) => a + b, 0));
        const longest = Math.max(0, ...t[i][name].flatMap((r) => r.long));
        const any = t[i][name].filter((r) => r.long.length > 0).length;
        console.log(`${`${name}, ${sizes[i].toLocaleString("en")} tracks`.padEnd(40)} ${String(any).padStart(2)}/${t[i][name].length} rounds  sum ${median(sums).toFixed(1).padStart(7)} ms  longest ${longest.toFixed(1).padStart(7)} ms`);
      }
  } finally {
    server.stop();
    rmSync(store.folder, { recursive: true, force: true });
  }
}

async function runSearch(browser) {
  const server = await startServer({});
  try {
    const t = await searchBench(browser, server.base);
    console.log(`search as you type over the device, "${query}" key by key, ${rounds} rounds (medians; the plain filter in the same page; ${load()})`);
    for (let i = 0; i < sizes.length; i += 1) {
      line(`first key, ${sizes[i].toLocaleString("en")} tracks`, t[i].first, t[i].plainFirst, "plain filter");
      line(`later keys (mean), ${sizes[i].toLocaleString("en")} tracks`, t[i].rest, t[i].plainRest, "plain filter");
    }
  } finally {
    server.stop();
  }
}

const listSizes = [20, 100, 250, 500, 1_000, 10_000];
const listName = (size) => `List ${size}`;

// A guest library of 10,000 tracks with one playlist per list size.
function listsLibrary() {
  const { playing, ...lib } = library();
  lib.Lists = listSizes.map((size) => ({ Name: listName(size), IDs: lib.Tracks.slice(0, size).map((t) => t.ID) }));
  return lib;
}

// Shown once every row is there or the rows fill the page's scrolling area.
const listShown = (size) =>
  `const rows = document.querySelectorAll(".page.list .track.row"); return rows.length === ${size} || (rows.length > 0 && rows[rows.length - 1].getBoundingClientRect().top > document.querySelector("main").clientHeight);`;

// The markup the list page shows, put in the page's main area as static rows.
const staticCopy = (page) =>
  page.evaluate(() => {
    const markup = document.querySelector(".page.list").outerHTML;
    const main = document.querySelector("main");
    const start = performance.now();
    const box = document.createElement("div");
    box.innerHTML = markup;
    main.append(box);
    void document.body.getBoundingClientRect().height;
    const took = performance.now() - start;
    box.remove();
    return took;
  });

// A guest whose library is `lib`, on the library's tab `tab` once `ready` shows.
async function guestLibraryPage(browser, api, lib, tab, ready) {
  const { page, context } = await openPage(browser, { api, storage: { "settings:Гость": { started: true, onlineMeta: false, preload: false }, "library:Гость": lib } });
  await page.getByRole("button", { name: "Продолжить как гость", exact: true }).click({ timeout: 120_000 });
  await waitForText(page, ".hero h1", "На твоей", 120_000);
  await page.evaluate(press("Медиатека"));
  await page.waitForSelector(".tabs");
  await page.evaluate(click(".tabs button", tab));
  await page.waitForSelector(ready);
  return { page, context };
}

const listsPage = (browser, api) => guestLibraryPage(browser, api, listsLibrary(), "Плейлисты", ".tile");

// Opens the list of `size` from the library's playlists and goes back.
async function openList(page, size) {
  const took = await timed(page, `[...document.querySelectorAll(".tile")].find((t) => t.querySelector("b")?.textContent === ${JSON.stringify(listName(size))}).click();`, listShown(size));
  const reference = await staticCopy(page);
  await page.evaluate(press("Назад"));
  await page.waitForSelector(".page.library .tile");
  return { took, reference };
}

async function runLists(browser) {
  const server = await startServer({});
  try {
    const { page, context } = await listsPage(browser, server.base);
    const times = listSizes.map(() => ({ took: [], reference: [] }));
    for (let round = 0; round <= rounds; round += 1) {
      const order = listSizes.map((_, i) => i);
      if (round % 2 === 1) order.reverse();
      for (const i of order) {
        const { took, reference } = await openList(page, listSizes[i]);
        if (round === 0) continue;
        times[i].took.push(took);
        times[i].reference.push(reference);
      }
    }
    console.log(`playlists opened from the library, 10,000 tracks, ${rounds} rounds (medians; the same markup as static rows in the same page; ${load()})`);
    for (let i = 0; i < listSizes.length; i += 1) line(`list of ${listSizes[i].toLocaleString("en")}, opened`, times[i].took, times[i].reference, "static rows");
    if (profiling)
      for (const size of [250, 10_000]) await profiled(page, context, `opening the list of ${size.toLocaleString("en")} (ten times)`, async () => { for (let n = 0; n < 10; n += 1) await openList(page, size); });
    await context.close();
  } finally {
    server.stop();
  }
}

const scrollSizes = [100, 1_000, 10_000];
const scrollFrames = 120;
const scrollStep = 40;

// A guest library of `size` tracks on the library's tab "Все".
async function scrollPage(browser, api, size) {
  const hex = (i) => i.toString(16).padStart(24, "0");
  const tracks = Array.from({ length: size }, (_, i) => ({ ID: "vl:" + hex(i + 1), Title: `Bench Song ${i}`, Artist: `Bench Band ${i % 300}`, Album: `Album ${i % 700}` }));
  const lib = { Revision: 0, Artists: [], Likes: tracks.filter((_, i) => i % 2 === 1).map((t) => t.ID), Albums: [], Tracks: tracks, Lists: [], Privacy: {} };
  return guestLibraryPage(browser, api, lib, "Все", ".page.library .track.row");
}

// Scrolls the tracks a step a frame, down then back up; the mean milliseconds
// between frames.
const scrollRun = (page) =>
  page.evaluate(
    async ({ frames, step }) => {
      const main = document.querySelector("main");
      const rows = document.querySelector(".page.library .tracks");
      main.scrollTop = rows.offsetTop;
      await new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next)));
      const stamps = [];
      await new Promise((finish) => {
        const frame = (now) => {
          stamps.push(now);
          if (stamps.length > frames) return finish();
          main.scrollTop += stamps.length <= frames / 2 ? step : -step;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      return (stamps[stamps.length - 1] - stamps[0]) / (stamps.length - 1);
    },
    { frames: scrollFrames, step: scrollStep },
  );

async function runScroll(browser) {
  const server = await startServer({});
  try {
    const pages = [];
    for (const size of scrollSizes) pages.push(await scrollPage(browser, server.base, size));
    const times = scrollSizes.map(() => []);
    for (let round = 0; round <= rounds; round += 1) {
      const order = scrollSizes.map((_, i) => i);
      if (round % 2 === 1) order.reverse();
      for (const i of order) {
        await pages[i].page.bringToFront();
        const took = await scrollRun(pages[i].page);
        if (round > 0) times[i].push(took);
      }
    }
    console.log(`the library's tab "Все" scrolled ${scrollStep} px a frame, ${scrollFrames} frames, ${rounds} rounds (medians of the mean frame; the 100-track library in the same run; ${load()})`);
    for (let i = 0; i < scrollSizes.length; i += 1) line(`scroll frame, ${scrollSizes[i].toLocaleString("en")} tracks`, times[i], times[0], "100 tracks");
    if (profiling) {
      const { page, context } = pages[pages.length - 1];
      await page.bringToFront();
      await profiled(page, context, `scrolling ${scrollFrames} frames at ${scrollSizes[scrollSizes.length - 1].toLocaleString("en")} tracks`, () => scrollRun(page));
    }
    for (const { context } of pages) await context.close();
  } finally {
    server.stop();
  }
}

const browser = await launchBrowser();
try {
  if (part === "all" || part === "pages") await runPages(browser);
  if (part === "all" || part === "changes") await runChanges(browser);
  if (part === "all" || part === "search") await runSearch(browser);
  if (part === "all" || part === "lists") await runLists(browser);
  if (part === "all" || part === "scroll") await runScroll(browser);
} finally {
  await browser.close();
}
