// What a new user meets first, in Chromium against the real server: each
// service's own mark, the player page with an embed frame and in English, and
// the window's edges: its buttons, a picture behind it, the mini player with a
// toast, the on state of shuffle, repeat and the equaliser preset, and the font
// list. Screenshots of each go to the artefacts.
import { join } from "node:path";
import { artefacts, check, openPage, settle, waitForText } from "./harness.mjs";
import {
  button,
  enterAsGuest,
  guestLibrary,
  openPlaylist,
  startPlayerStack,
  tracks,
  until,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog } = stack;
const audioURL = (track) => `${api}/media/tracks/${track.ID}/audio`;
const youtubeID = "dQw4w9WgXcQ";
const nav = (page, name) => page.locator("nav").getByRole("button", { name, exact: true });

async function guestPage(prefs = {}, list = [tracks.tidal, tracks.lanterns], viewport = { width: 1000, height: 640 }) {
  const opened = await openPage(browser, {
    api,
    catalog,
    contextOptions: { viewport },
    storage: {
      "settings:Гость": { started: true, onlineMeta: false, cachePlayed: false, ...prefs },
      "library:Гость": guestLibrary("Вид", list),
    },
  });
  // Outside sites are never loaded: the frame hosts answer from here.
  await opened.context.route(/^https:\/\/www\.youtube-nocookie\.com\//, (route) =>
    route.fulfill({
      status: 200,
      headers: { "Content-Type": "text/html" },
      body: "<!doctype html><title>frame</title>",
    }),
  );
  return opened;
}

async function playFirst(page, track = tracks.tidal) {
  await openPlaylist(page, "Вид");
  await page.locator(".track.row .trackTitle", { hasText: track.Title }).click();
  await waitPlaying(page, audioURL(track));
}

async function openSection(page, name) {
  await nav(page, "Настройки").click();
  await page.locator(".sections").getByRole("button", { name, exact: true }).click();
  await page.waitForFunction((title) => document.querySelector(".panel h1")?.textContent === title, name, {
    polling: 50,
  });
}

// The screen's pixels in a box, as [r, g, b] rows, read back in the page.
async function pixels(page, clip) {
  const png = await page.screenshot({ clip });
  return page.evaluate(async (data) => {
    const picture = new Image();
    picture.src = "data:image/png;base64," + data;
    await picture.decode();
    const canvas = document.createElement("canvas");
    canvas.width = picture.width;
    canvas.height = picture.height;
    const context = canvas.getContext("2d");
    context.drawImage(picture, 0, 0);
    const raw = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const out = [];
    for (let i = 0; i < raw.length; i += 4) out.push([raw[i], raw[i + 1], raw[i + 2]]);
    return out;
  }, png.toString("base64"));
}

const luminance = ([r, g, b]) => {
  const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
};
const mean = (list) => [0, 1, 2].map((i) => list.reduce((sum, p) => sum + p[i], 0) / list.length);
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
// The contrast between the lightest and the darkest pixel of a box.
function spread(list) {
  const l = list.map(luminance);
  return (Math.max(...l) + 0.05) / (Math.min(...l) + 0.05);
}
async function boxOf(locator) {
  const b = await locator.boundingBox();
  return { x: Math.round(b.x), y: Math.round(b.y), width: Math.round(b.width), height: Math.round(b.height) };
}
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Horizontal stripes of six colours, as a picture file would give.
const rainbow =
  "data:image/svg+xml;base64," +
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="60" height="60" preserveAspectRatio="none">' +
      ["#ff0000", "#ff9900", "#ffee00", "#00cc44", "#0066ff", "#aa00ff"]
        .map((c, i) => `<rect y="${i * 10}" width="60" height="10" fill="${c}"/>`)
        .join("") +
      "</svg>",
  ).toString("base64");

const scenarios = [
  [
    "every service has its own drawn mark on the source buttons, the settings grid and the rows",
    async () => {
      const { page, context, errors } = await guestPage({}, [tracks.tidal, tracks.archive, tracks.commons]);
      await enterAsGuest(page, api);

      // The drawing of each badge, keyed by the service's name.
      const drawings = (selector) =>
        page.$$eval(selector, (badges) =>
          badges.map((b) => ({
            name: b.title,
            text: b.querySelector("svg text")?.textContent ?? "",
            drawing: b.querySelector("svg, img")?.outerHTML ?? "",
          })),
        );
      await nav(page, "Поиск").click();
      await page.waitForSelector(".searchShade .finder input");
      const buttons = await drawings(".finder .service");
      check(buttons.length === 14, "source buttons " + buttons.length);
      for (const b of buttons)
        check(b.text === "" && b.drawing !== "", `${b.name}: initials "${b.text}" in place of a mark`);
      const distinct = new Set(buttons.map((b) => b.drawing));
      check(distinct.size === buttons.length, "two services share a mark: " + buttons.map((b) => b.name).join(", "));
      await page.locator(".finder").screenshot({ path: join(artefacts, "first-look-source-buttons.png") });
      await page.keyboard.press("Escape");

      await openSection(page, "Общее");
      const grid = await drawings(".platforms .service");
      check(
        JSON.stringify(grid.map((b) => b.drawing).sort()) === JSON.stringify(buttons.map((b) => b.drawing).sort()),
        "the settings grid draws other marks",
      );
      await page.locator(".platforms").screenshot({ path: join(artefacts, "first-look-source-grid.png") });

      await openPlaylist(page, "Вид");
      await nav(page, "Поиск").click();
      await page.fill(".finder input", "Tune");
      await page.locator(".finder .track.row .service").first().waitFor();
      const rows = await drawings(".finder .track.row .service");
      for (const r of rows)
        check(
          r.text === "" && buttons.some((b) => b.name === r.name && b.drawing === r.drawing),
          `row mark of ${r.name}`,
        );
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the player page shows an embed frame in place of the player, and the next title reads “Up next” in English",
    async () => {
      const { page, context, errors } = await guestPage({ enqueue: true });
      await enterAsGuest(page, api);
      await playFirst(page);
      await openSection(page, "Общее");
      await page.locator('[data-pref="lang"] button[title="English"]').click();
      await page.locator("nav").getByRole("button", { name: "Player", exact: true }).waitFor();
      await nav(page, "Player").click();
      await waitForText(page, ".next", "Up next · ");

      await nav(page, "Search").click();
      await page.fill(".finder input", `https://www.youtube.com/watch?v=${youtubeID}`);
      await page.locator(".finder .linkRow").waitFor();
      await page.keyboard.press("Enter");
      await page.locator("section.widget iframe").waitFor();
      const shown = await page.evaluate(() => ({
        player: document.querySelectorAll("main .player, main .deck, main .trackInfo").length,
        widget: document.querySelectorAll("main section.widget").length,
      }));
      check(shown.player === 0 && shown.widget === 1, "beside the frame " + JSON.stringify(shown));
      await page.screenshot({ path: join(artefacts, "first-look-widget.png") });
      await page.getByRole("button", { name: "Close widget", exact: true }).click();
      await page.locator("main .trackInfo").waitFor();
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the window's buttons keep a strip of their own and a picture shows no bright frame at the edge",
    async () => {
      for (const [prefs, what] of [
        [{}, "side tab bar"],
        [{ nav: 1 }, "tab bar below"],
        [{ nav: 3, buttons: 2 }, "tab bar on the right, round buttons"],
      ]) {
        const { page, context } = await guestPage(prefs);
        await enterAsGuest(page, api);
        await openPlaylist(page, "Вид");
        // The box the page's content scrolls in, inside the panel's borders.
        const bar = await boxOf(page.locator(".titlebar"));
        const port = await page.evaluate(() => {
          const main = document.querySelector("main");
          const b = main.getBoundingClientRect();
          return {
            x: b.x + main.clientLeft,
            y: b.y + main.clientTop,
            width: main.clientWidth,
            height: main.clientHeight,
          };
        });
        check(
          !overlap(bar, port),
          `${what}: the window's buttons ${JSON.stringify(bar)} lie over the scrolling page ${JSON.stringify(port)}`,
        );
        await context.close();
      }

      const { page, context, errors } = await guestPage({ bg: rainbow });
      await enterAsGuest(page, api);
      await nav(page, "Медиатека").click();
      await page.waitForFunction(
        () => getComputedStyle(document.querySelector(".shell")).backgroundImage.includes("svg"),
        null,
        { polling: 50 },
      );
      await page.screenshot({ path: join(artefacts, "first-look-picture.png") });
      const main = await boxOf(page.locator("main"));
      const viewport = page.viewportSize();
      // The same picture rows at the window's edge and just inside the page's own margin.
      const edge = await pixels(page, { x: viewport.width - 4, y: main.y + 40, width: 1, height: main.height - 80 });
      const inside = await pixels(page, {
        x: main.x + main.width - 16,
        y: main.y + 40,
        width: 1,
        height: main.height - 80,
      });
      const worst = Math.max(...edge.map((p, i) => distance(p, inside[i])));
      check(worst < 24, `the edge shows the picture brighter than the page: colour distance ${worst.toFixed(1)}`);
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the mini player leaves the page's end and the toasts clear; shuffle, repeat and the chosen preset stand out",
    async () => {
      const { page, context, errors } = await guestPage({ enqueue: true });
      await enterAsGuest(page, api);
      await playFirst(page);
      await openSection(page, "Общее");
      const mini = await boxOf(page.locator(".mini"));
      const end = await page.evaluate(() => {
        const main = document.querySelector("main");
        main.scrollTop = main.scrollHeight;
        let bottom = 0;
        for (const e of main.querySelectorAll(".settingRow, button"))
          bottom = Math.max(bottom, e.getBoundingClientRect().bottom);
        return bottom;
      });
      check(end <= mini.y, `the page's last row ends at ${end}, under the mini player from ${mini.y}`);
      await page.evaluate(() => (window.__hostAnswers.autostartError = "Нет доступа к автозапуску"));
      await page.locator('[aria-label="Автозапуск"]').click();
      await waitForText(page, ".toast", "Нет доступа к автозапуску");
      const toast = await boxOf(page.locator(".toast"));
      check(
        !overlap(toast, mini),
        `the toast ${JSON.stringify(toast)} lies on the mini player ${JSON.stringify(mini)}`,
      );
      await page.screenshot({ path: join(artefacts, "first-look-mini-toast.png") });

      await openSection(page, "Плеер");
      await page.locator(".presets").getByRole("button", { name: "Rock", exact: true }).click();
      const rock = page.locator(".presets").getByRole("button", { name: "Rock", exact: true });
      await until(async () => (await rock.getAttribute("aria-pressed")) === "true", "the preset pressed");
      await page.mouse.move(0, 0);
      const chosen = spread(await pixels(page, await boxOf(rock)));
      check(chosen >= 4.5, `the chosen preset's name has contrast ${chosen.toFixed(2)} on its button`);
      await page.locator(".presets").screenshot({ path: join(artefacts, "first-look-presets.png") });

      await nav(page, "Плеер").click();
      await button(page, "Перемешать").click();
      await page.mouse.move(0, 0);
      await page.waitForFunction(
        () => document.querySelector('[aria-label="Перемешать"]').classList.contains("active"),
        null,
        { polling: 50 },
      );
      // On is drawn in a colour of its own, not only a lighter grey than off.
      const on = await pixels(page, await boxOf(button(page, "Перемешать")));
      const off = await pixels(page, await boxOf(button(page, "Повтор")));
      check(
        distance(mean(on), mean(off)) >= 24,
        `shuffle on looks like repeat off: ${mean(on).map(Math.round)} against ${mean(off).map(Math.round)}`,
      );
      const glyph = on.reduce((best, p) => (luminance(p) > luminance(best) ? p : best));
      check(Math.max(...glyph) - Math.min(...glyph) >= 60, `shuffle on is drawn in grey ${glyph}`);
      await page.locator(".transport.full").screenshot({ path: join(artefacts, "first-look-transport.png") });
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the font list offers only fonts this system draws",
    async () => {
      const { page, context, errors } = await guestPage({}, [tracks.tidal], { width: 1440, height: 890 });
      await enterAsGuest(page, api);
      await openSection(page, "Вид");
      // Every card but one marked as missing from the system.
      const offered = [];
      for (const family of [0, 1, 2, 3]) {
        await page.locator('[data-pref="family"] button').nth(family).click();
        await page.locator(".fontCard").first().waitFor();
        offered.push(...(await page.locator(".fontCard:not(:has(.missing)) small").allTextContents()));
        check((await page.locator(".fontCard .missing").count()) <= 1, "more than the chosen font marked as missing");
      }
      await page.locator(".fonts").screenshot({ path: join(artefacts, "first-look-fonts.png") });
      const missing = await page.evaluate((fonts) => {
        const context = document.createElement("canvas").getContext("2d");
        const width = (family) => {
          context.font = `72px ${family}`;
          return context.measureText("mmmmmmmmmwwwwwwwlli10OQ@#ЖЩя").width;
        };
        const packaged = ["Стандартный", "Inter", "Unbounded"];
        return fonts.filter(
          (f) =>
            !packaged.includes(f) &&
            ["monospace", "serif", "sans-serif"].every((g) => width(`"${f}", ${g}`) === width(g)),
        );
      }, offered);
      check(missing.length === 0, "offered without being installed: " + missing.join(", "));
      check(
        offered.includes("Inter") && offered.includes("Unbounded"),
        "the packaged fonts are missing: " + offered.join(", "),
      );
      await settle(page, errors);
      await context.close();
    },
  ],
];

await stack.run(scenarios);
