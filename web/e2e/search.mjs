// The search panel in Chromium against the real server and a scripted
// catalogue server: one request per source after the typing pause, the merged
// order, the end texts, playing what was found, service links in the widget
// frame and the service's own player laid over the player page.
import { join } from "node:path";
import { artefacts, check, openPage, settle, waitForText } from "./harness.mjs";
import { startCatalogueClient } from "./support/fixtures.mjs";
import {
  audioState,
  button,
  enterAsGuest,
  playHeld,
  startPlayerStack,
  tracks,
  until,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog, fixture } = stack;
const codes = ["dz", "am", "ym", "ia", "yt", "ytm", "sp", "sc"];
const hit = (ID, Title, Artist = "Dz Band") => ({
  ID,
  Title,
  Artist,
  Album: null,
  duration: 200,
  art: null,
  link: null,
});
const youtubeID = "dQw4w9WgXcQ";

// A guest on home; the catalogue list loads at entry only with all sources.
async function guestPage(prefs = {}, catalogBase = catalog, clock = false) {
  const opened = await openPage(browser, {
    api,
    catalog: catalogBase,
    clock,
    storage: { "settings:Гость": { started: true, onlineMeta: false, ...prefs } },
  });
  // Outside sites are never loaded: the frame hosts answer from here.
  await opened.context.route(/^https:\/\/(www\.youtube-nocookie\.com|w\.soundcloud\.com)\//, (route) =>
    route.fulfill({
      status: 200,
      headers: { "Content-Type": "text/html" },
      body: "<!doctype html><title>frame</title>",
    }),
  );
  if (prefs.platform === undefined) await enterAsGuest(opened.page, api);
  else {
    await button(opened.page, "Продолжить как гость").click();
    await waitForText(opened.page, ".hero h1", "На твоей");
  }
  return opened;
}

async function openSearch(page) {
  await button(page, "Поиск").click();
  await page.waitForSelector(".searchShade .finder input");
}

const rowTitles = (page) => page.locator(".finder .track.row .trackTitle b").allTextContents();
const searches = () => fixture.seen.filter((r) => r.path === "/dev/search");
const panelActions = (page) =>
  page.evaluate(() => window.__hostCalls.filter((c) => c.command === "music_panel").map((c) => c.args));

async function waitEndText(page, text) {
  await waitForText(page, ".finder .endText", text);
}

const scenarios = [
  [
    "typing asks every source once after the pause, q before src; the hits merge in order; Enter plays the first and remembers the query",
    async () => {
      fixture.setSearch({
        dz: [hit("dz:1", "Tone Alpha"), hit("dz:2", "Tone Beta"), hit("dz:1", "Tone Alpha again")],
        ym: [hit("ym:1", "Tone Yellow")],
        am: [
          hit("am:1", "Tone Apple"),
          hit("dz:7", "Another source's ID"),
          { ID: "am:2", Title: null, Artist: "X" },
          { ID: "am:3", Title: "T", Artist: "" },
        ],
        yt: { body: '{"not":"a list"}' },
        ytm: { status: 502, type: "text/html", body: "<html><body>Bad Gateway</body></html>" },
        ia: { body: "not json" },
        sc: 502,
        sp: 502,
      });
      // The page's clock stands still while the query is typed, so however
      // slowly the keys arrive, only the pause after the last one runs out.
      const { page, context, errors } = await guestPage({}, catalog, true);
      await openSearch(page);
      const before = searches().length;
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      await page.keyboard.type("tone", { delay: 40 });
      await page.clock.runFor(259);
      check(searches().length === before, "a source was asked before the pause ran out");
      await page.clock.runFor(1);
      await page.clock.resume();
      await page.waitForFunction(
        () =>
          document.querySelectorAll(".finder .track.row").length >= 6 && !document.querySelector(".finder .spinner"),
      );
      await until(() => searches().length - before >= codes.length, "a request per source");
      const asked = searches()
        .slice(before)
        .map((r) => r.raw);
      check(
        JSON.stringify(asked.toSorted()) === JSON.stringify(codes.map((c) => `?q=tone&src=${c}`).toSorted()),
        "requests " + JSON.stringify(asked),
      );
      const titles = await rowTitles(page);
      check(
        JSON.stringify(titles) ===
          JSON.stringify(["Tone Two", "Tone Alpha", "Tone Yellow", "Tone Apple", "Open Tune", "Tone Beta"]),
        "merged order " + JSON.stringify(titles),
      );
      check((await page.locator(".finder .endText").count()) === 0, "an end text beside the hits");
      await page.screenshot({ path: join(artefacts, "search-panel.png") });
      await settle(page, errors);

      // Held, or on a slow machine the short tone ends, the queue moves on and
      // that play closes the panel opened next.
      await playHeld(page, () => page.keyboard.press("Enter"), `${api}/media/tracks/${tracks.tone.ID}/audio`);
      check((await page.locator(".searchShade").count()) === 0, "the panel stayed open after Enter");
      await openSearch(page);
      await waitForText(page, ".finder .historyRow", "tone");
      await context.close();
    },
  ],
  [
    "the end texts: blanks, a pasted 100 KB query that every source fails or finds nothing for, and a lone SoundCloud without its catalogue",
    async () => {
      fixture.setSearch({ sc: 502, sp: 502 });
      const { page, context, errors } = await guestPage();
      await openSearch(page);
      await page.fill(".finder input", "   ");
      await waitEndText(page, "Ничего не найдено");
      await page.fill(".finder input", "a".repeat(100_000));
      await waitEndText(page, "Нет результатов в доступных каталогах");
      await page.fill(".finder input", "still typing");
      check((await page.inputValue(".finder input")) === "still typing", "the page stopped taking input");
      await settle(page, errors);
      await context.close();

      const lone = await guestPage({ platform: 4 });
      await openSearch(lone.page);
      check(
        (await lone.page.locator(".finder .sourceButton").allTextContents()).join("|").includes("SoundCloud"),
        "the chosen source's button is missing",
      );
      check(
        (await lone.page.locator(".finder .sourceButton").count()) === 1,
        "other sources offered beside a fixed one",
      );
      await lone.page.keyboard.type("zzqx");
      await waitEndText(lone.page, "Каталог не подключён. Поиск доступен на сайте SoundCloud.");
      await lone.context.close();
    },
  ],
  [
    "a Deezer hit named like a catalogue file plays the file; an archive hit streams through the catalogue server",
    async () => {
      fixture.setSearch({
        dz: [hit("dz:555", "Tone Two", "Second Band")],
        ia: [{ ID: tracks.archive.ID, Title: "Archive Tune", Artist: "Archive Band", Album: "Internet Archive" }],
      });
      const { page, context, errors } = await guestPage();
      await openSearch(page);
      await page.fill(".finder input", "second band");
      const matched = page
        .locator(".finder .track.row")
        .filter({ has: page.locator(".rowLabel", { hasText: "Из медиатеки" }) });
      await matched.waitFor();
      check(
        (await matched.locator(".service").getAttribute("title")) === "Deezer",
        "the matched row is not the Deezer hit",
      );
      // Held, or on a slow machine the short tone ends, the queue moves on and
      // that play closes the panel opened next.
      await playHeld(page, () => matched.locator(".trackTitle").click(), `${api}/media/tracks/${tracks.tone.ID}/audio`);

      await openSearch(page);
      await page.fill(".finder input", "archive tune");
      const archive = page.locator(".finder .track.row", { hasText: "Archive Tune" });
      await archive.waitFor();
      check((await archive.locator(".rowLabel").textContent()) === "Целиком", "archive row label");
      await archive.locator(".trackTitle").click();
      await waitPlaying(page, `${catalog}/stream?id=ia%3Afixture-item`);
      const ranged = fixture.seen.filter((r) => r.path === "/dev/stream");
      check(
        ranged.some((r) => /^bytes=\d+-/.test(r.range)),
        "stream requests " + JSON.stringify(ranged),
      );
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "a YouTube link opens the widget frame; links of other forms are refused without a request",
    async () => {
      const { page, context, errors } = await guestPage();
      await openSearch(page);
      const before = searches().length;
      await page.fill(".finder input", `https://www.youtube.com/watch?v=${youtubeID}`);
      await waitForText(page, ".finder .linkRow", "Открыть YouTube в плеере");
      await page.keyboard.press("Enter");
      const frame = page.locator("section.widget iframe");
      await frame.waitFor();
      const attributes = await frame.evaluate((f) => [
        f.getAttribute("src"),
        f.getAttribute("sandbox"),
        f.getAttribute("allow"),
        f.title,
      ]);
      check(
        JSON.stringify(attributes) ===
          JSON.stringify([
            `https://www.youtube-nocookie.com/embed/${youtubeID}`,
            "allow-scripts allow-same-origin allow-presentation",
            "autoplay; encrypted-media; fullscreen; picture-in-picture",
            "YouTube",
          ]),
        "frame " + JSON.stringify(attributes),
      );
      await waitForText(page, "section.widget", "Длительность и доступ к записи определяет сервис.");

      await openSearch(page);
      for (const link of [
        `https://youtu.be/${youtubeID.slice(1)}`,
        `http://www.youtube.com/watch?v=${youtubeID}`,
        `https://www.youtube.com:8443/watch?v=${youtubeID}`,
      ]) {
        await page.fill(".finder input", link);
        await waitForText(page, ".finder .found", "Вставьте прямую ссылку на трек, альбом или плейлист.");
      }
      await page.fill(".finder input", "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC");
      await waitForText(page, ".finder .linkRow", "Открыть Spotify в плеере");
      check(searches().length === before, "a link query reached the catalogue server");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "inside the shell a station lies over the player page at its box's drawn bounds, hides while covered or left, and closes",
    async () => {
      // An interface scale of 125 %: the bounds are those of the box as drawn.
      const { page, context, errors } = await guestPage({ zoom: 4 });
      await openSearch(page);
      await page.fill(".finder input", "https://www.deezer.com/track/3135556");
      await waitForText(page, ".finder .linkRow", "Открыть Deezer в плеере");
      await page.keyboard.press("Enter");
      await waitForText(page, ".stationPanel", "Веб-плеер");
      await page.waitForFunction(() =>
        window.__hostCalls.some((c) => c.command === "music_panel" && c.args.action === "open"),
      );
      const [opened] = await panelActions(page);
      const zoom = await page.evaluate(() => getComputedStyle(document.querySelector(".shell")).zoom);
      check(zoom === "1.25", "interface zoom " + zoom);
      const box = await page.locator(".stationHost").boundingBox();
      const ratio = await page.evaluate(() => window.devicePixelRatio);
      const drawn = [box.x, box.y, box.width, box.height].map((v) => Math.round(v * ratio));
      check(
        opened.action === "open" && opened.link === "https://www.deezer.com/track/3135556",
        "first command " + JSON.stringify(opened),
      );
      check(
        opened.bounds.length === 4 && opened.bounds.every(Number.isInteger),
        "bounds " + JSON.stringify(opened.bounds),
      );
      check(
        opened.bounds.every((v, i) => Math.abs(v - drawn[i]) <= 1),
        `bounds ${JSON.stringify(opened.bounds)} against the drawn box ${JSON.stringify(drawn)}`,
      );
      await page.screenshot({ path: join(artefacts, "station-panel.png") });

      const count = async () => (await panelActions(page)).length;
      let seen = await count();
      const next = async (what) => {
        await page.waitForFunction(
          (n) => window.__hostCalls.filter((c) => c.command === "music_panel").length >= n,
          seen + what.length,
        );
        const actions = (await panelActions(page)).slice(seen).map((a) => a.action);
        seen = await count();
        check(
          JSON.stringify(actions) === JSON.stringify(what),
          `expected ${JSON.stringify(what)}, sent ${JSON.stringify(actions)}`,
        );
      };
      await button(page, "Главная").click();
      await next(["hide"]);
      await button(page, "Плеер").click();
      await next(["bounds"]);

      await openSearch(page);
      await next(["hide"]);
      await page.fill(".finder input", "https://soundcloud.com/some-band/a-song");
      await page.keyboard.press("Enter");
      await waitForText(page, ".stationPanel", "/some-band/a-song");
      await next(["close", "open"]);
      await button(page, "Закрыть SoundCloud").click();
      await next(["close", "hide"]);
      check((await page.locator(".stationPanel").count()) === 0, "the station panel stayed");
      check((await audioState(page)).paused, "the audio plays beside the station");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "in a plain browser a Deezer link opens in a new tab and a SoundCloud link in the widget",
    async () => {
      const { page, context, errors } = await openPage(browser, { shell: false });
      await context.route(/^https:\/\/(www\.deezer\.com|w\.soundcloud\.com)\//, (route) =>
        route.fulfill({ status: 200, headers: { "Content-Type": "text/html" }, body: "<title>service</title>" }),
      );
      await button(page, "Продолжить как гость").click();
      await waitForText(page, "h1", "С кого начнём?");
      await button(page, "Пропустить").click();
      await waitForText(page, ".hero h1", "На твоей");
      await openSearch(page);
      await page.fill(".finder input", "https://www.deezer.com/track/42");
      await waitForText(page, ".finder .linkRow", "Открыть Deezer в браузере");
      const popup = context.waitForEvent("page");
      await page.keyboard.press("Enter");
      const tab = await popup;
      await tab.waitForLoadState();
      check(tab.url() === "https://www.deezer.com/track/42", "opened " + tab.url());
      await page.fill(".finder input", "https://soundcloud.com/some-band/a-song");
      await waitForText(page, ".finder .linkRow", "Открыть SoundCloud в плеере");
      await page.keyboard.press("Enter");
      const frame = await page.locator("section.widget iframe").getAttribute("src");
      check(
        frame ===
          "https://w.soundcloud.com/player/?url=" + encodeURIComponent("https://soundcloud.com/some-band/a-song"),
        "frame " + frame,
      );
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "against the real catalogue client, Deezer hits from its upstream merge with the catalogue and open where they belong",
    async () => {
      const deezer = (id, title, artist, duration) => ({
        id,
        title,
        artist: { name: artist },
        album: { title: "Album", cover_medium: null },
        duration,
      });
      const client = await startCatalogueClient({
        "/dz/search": {
          data: [deezer(3135556, "Tone Two", "Second Band", 4), deezer(42, "Tone Far", "Far Band", 200)],
        },
      });
      try {
        const { page, context, errors } = await guestPage({}, client.base);
        await openSearch(page);
        await page.keyboard.type("tone");
        await page.locator(".finder .track.row", { hasText: "Tone Far" }).waitFor();
        const rows = await page
          .locator(".finder .track.row")
          .evaluateAll((all) =>
            all.map((r) => [
              r.querySelector(".trackTitle b").textContent,
              r.querySelector(".service")?.getAttribute("title"),
              r.querySelector(".rowLabel").textContent,
            ]),
          );
        check(
          JSON.stringify(rows.filter(([, service]) => service !== "Wikimedia Commons")) ===
            JSON.stringify([
              ["Tone Two", "Vellomar", "Целиком"],
              ["Tone Two", "Deezer", "Из медиатеки"],
              ["Tone Far", "Deezer", "Deezer"],
            ]),
          "rows " + JSON.stringify(rows),
        );
        await page.locator(".finder .track.row", { hasText: "Tone Far" }).locator(".trackTitle").click();
        await page.waitForFunction(() =>
          window.__hostCalls.some((c) => c.command === "music_panel" && c.args.action === "open"),
        );
        const [opened] = await panelActions(page);
        check(opened.link === "https://www.deezer.com/track/42", "opened " + JSON.stringify(opened));
        await waitForText(page, ".stationPanel", "Far Band — Tone Far");
        await settle(page, errors);
        await context.close();
      } finally {
        client.stop();
      }
    },
  ],
];

await stack.run(scenarios);
