// What the player shows, in Chromium against the real server: the player page
// and the mini player with their prefs, the song actions, still and live covers
// (a picture, a video, an HLS stream found by the artwork lookup) and the two
// animated canvases. Screenshots of the player go to the artefacts.
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { artefacts, check, openPage, settle, stepTimeoutMillis, waitForText } from "./harness.mjs";
import {
  button,
  enterAsGuest,
  guestLibrary,
  openPlaylist,
  playHeld,
  prefsOf,
  startPlayerStack,
  tracks,
  until,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog } = stack;
const audioURL = (track) => `${api}/media/tracks/${track.ID}/audio`;
const row = (page, title) => page.locator(".track.row", { hasText: title }).locator(".trackTitle");
// How long the animated fields wait without input before they rest, where
// power saving asks for it (fieldIdleMillis in src/components/frame_loop.ts).
const fieldIdleMillis = 15000;
const redDot =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

function guestPage(list, prefs = {}, contextOptions = {}, clock = false) {
  return openPage(browser, {
    api,
    catalog,
    contextOptions,
    clock,
    // Ended tracks are not kept on the device, so every play streams from the server.
    storage: {
      "settings:Гость": { started: true, onlineMeta: false, enqueue: true, cachePlayed: false, ...prefs },
      "library:Гость": guestLibrary("Вид", list),
    },
  });
}

const toPlayer = (page) => page.getByRole("button", { name: "Плеер", exact: true }).click();
const toHome = (page) => page.getByRole("button", { name: "Главная", exact: true }).click();

// Two pictures of a canvas some frames apart: 400 ms and then two animation
// frames, so that a moving canvas has drawn however busy the page is.
function canvasFrames(page, selector) {
  return page.evaluate(async (selector) => {
    const canvas = document.querySelector(selector);
    const first = canvas.toDataURL();
    await new Promise((done) => setTimeout(done, 400));
    for (let i = 0; i < 2; i++) await new Promise((done) => requestAnimationFrame(done));
    const blank = document.createElement("canvas");
    blank.width = canvas.width;
    blank.height = canvas.height;
    return { first, second: canvas.toDataURL(), blank: blank.toDataURL() };
  }, selector);
}

const scenarios = [
  [
    "the player page: empty, waiting for a duration, speed, volume, the next entry, the mini player's prefs",
    async () => {
      const { page, context, errors } = await guestPage([tracks.long, tracks.tidal], {
        mini: 2,
        edge: 1,
        fill: 1,
        progress: 2,
        capsule: 1,
      });
      await enterAsGuest(page, api);
      await toPlayer(page);
      await waitForText(page, ".player.empty", "Выберите музыку");
      check((await button(page, "Моя волна").count()) === 1, "no «Моя волна» in the empty player");

      // The audio answer is held back: the seek bar waits for a duration.
      let release;
      const held = new Promise((done) => (release = done));
      await context.route(audioURL(tracks.long), async (route) => {
        await held;
        await route.continue();
      });
      await openPlaylist(page, "Вид");
      await row(page, "Long Song").click();
      await toPlayer(page);
      const seek = page.getByRole("slider", { name: "Позиция" });
      await waitForText(page, ".trackInfo h1", "Long Song");
      check(await seek.isDisabled(), "the seek bar works without a duration");
      check(
        (await page.locator(".times span").nth(1).textContent()) === "–:––",
        "duration text " + (await page.locator(".times span").nth(1).textContent()),
      );
      release();
      await waitPlaying(page, audioURL(tracks.long));
      await page.waitForFunction(() => !document.querySelector("input.seek").disabled, null, {
        timeout: stepTimeoutMillis,
      });
      await waitForText(page, ".next", "Дальше · Tidal Lines");

      for (const expected of ["1.25×", "1.5×"]) {
        await page.locator("button.speed").click();
        await waitForText(page, "button.speed", expected);
      }
      await page.getByRole("slider", { name: "Громкость" }).fill("0.4");
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("settings:Гость")).volume === 0.4, null, {
        timeout: stepTimeoutMillis,
      });
      const prefs = await prefsOf(page);
      check(prefs.speed === 1.5, "speed stored " + prefs.speed);
      check(
        await page.evaluate(
          () =>
            document.getElementById("player-audio").playbackRate === 1.5 &&
            document.getElementById("player-audio").volume === 0.4,
        ),
        "element rate or volume",
      );
      await page.locator(".player").screenshot({ path: join(artefacts, "player-full-style0.png") });
      await page.locator(".queue").screenshot({ path: join(artefacts, "player-queue.png") });
      check((await page.locator(".mini").count()) === 0, "the mini player shows on the player page");

      await toHome(page);
      const mini = page.locator(".mini");
      await mini.waitFor();
      const look = await mini.evaluate((m) => ({
        classes: m.className,
        image: m.style.getPropertyValue("--image"),
        radius: m.style.borderRadius,
      }));
      for (const name of ["edge1", "mini2", "fill1", "progress2"])
        check(look.classes.split(" ").includes(name), "mini classes " + look.classes);
      check(/^url\("[^"]+"\)$/.test(look.image), "--image " + look.image);
      check(look.radius === "50px", "capsule radius " + look.radius);
      await mini.screenshot({ path: join(artefacts, "player-mini.png") });

      // The other two styles of the full player.
      for (const style of [1, 2]) {
        await page.evaluate((style) => {
          const key = "settings:Гость";
          localStorage.setItem(key, JSON.stringify({ ...JSON.parse(localStorage.getItem(key)), player: style }));
        }, style);
        await page.reload();
        await enterAsGuest(page, api);
        await toPlayer(page);
        await page.locator(`.deck.style${style}`).waitFor();
        await page.locator(".player").screenshot({ path: join(artefacts, `player-full-style${style}.png`) });
      }
      check(errors.length === 0, errors.join("\n"));
      await context.close();
    },
  ],
  [
    "the song actions of Commons and Internet Archive tracks open their pages",
    async () => {
      const { page, context, calls } = await guestPage([tracks.commons, tracks.archive], { enqueue: false });
      await enterAsGuest(page, api);
      for (const [title, action, page_] of [
        ["Open Tune", "Автор и лицензия", /\/\?curid=4242$/],
        ["Archive Tune", /^\s*[\w.-]+\.[a-z]+\s*$/, /\/details\/fixture-item$/],
      ]) {
        await openPlaylist(page, "Вид");
        await row(page, title).click();
        await toPlayer(page);
        await waitForText(page, ".trackInfo h1", title);
        const before = calls.length;
        await page.locator(".songActions button", { hasText: action }).click();
        await until(() => calls.slice(before).some((c) => c.command === "external"), "the page of " + title);
        const link = calls.slice(before).find((c) => c.command === "external").args.link;
        check(page_.test(link), `${title} opened ${link}`);
      }
      await context.close();
    },
  ],
  [
    "covers: the own picture everywhere; a GIF, a video and an HLS stream as live covers, looked up once",
    async () => {
      const own = await guestPage([tracks.tidal], { cover: redDot });
      await enterAsGuest(own.page, api);
      await openPlaylist(own.page, "Вид");
      check((await own.page.locator(".track.row img").first().getAttribute("src")) === redDot, "row cover");
      await playHeld(own.page, () => row(own.page, "Tidal Lines").click(), audioURL(tracks.tidal));
      check((await own.page.locator(".mini img").first().getAttribute("src")) === redDot, "mini player cover");
      await toPlayer(own.page);
      check((await own.page.locator(".liveCover img.cover").getAttribute("src")) === redDot, "player cover");
      await own.context.close();

      const { page, context, errors } = await guestPage([tracks.lanterns, tracks.bloom, tracks.tidal, tracks.long], {
        onlineMeta: true,
        enqueue: false,
        continue: false,
      });
      const enrich = [];
      const chunks = [];
      page.on("request", (r) => {
        if (r.url().startsWith(api + "/enrich?")) enrich.push(new URL(r.url()).searchParams.get("title"));
        if (/\/assets\/hls[^/]*\.js$/.test(r.url())) chunks.push(r.url());
      });
      await enterAsGuest(page, api);
      // Short tracks are held paused from their start, or on a slow machine one
      // ends and the queue moves on to another track's cover; the 30 s one plays
      // on, for its video follows the playing.
      const play = async (track, { held = true } = {}) => {
        await openPlaylist(page, "Вид");
        if (held) await playHeld(page, () => row(page, track.Title).click(), audioURL(track));
        else {
          await row(page, track.Title).click();
          await waitPlaying(page, audioURL(track));
        }
        await toPlayer(page);
      };

      await play(tracks.lanterns);
      await page.locator("img.motionCover").waitFor();
      await page.locator(".liveCover").screenshot({ path: join(artefacts, "player-live-cover-gif.png") });

      await play(tracks.bloom, { held: false });
      const video = page.locator("video.motionCover");
      await video.waitFor();
      await page.waitForFunction(() => !document.querySelector("video.motionCover").paused, null, {
        timeout: stepTimeoutMillis,
      });
      await button(page, "Пауза").click();
      await page.waitForFunction(() => document.querySelector("video.motionCover").paused, null, {
        timeout: stepTimeoutMillis,
      });
      check(chunks.length === 0, "hls.js fetched without a stream: " + chunks.join(", "));

      await play(tracks.tidal);
      await page.waitForFunction(
        () => {
          const v = document.querySelector("video.motionCover");
          return v && v.currentSrc.startsWith("blob:") && v.readyState >= 2;
        },
        null,
        { timeout: stepTimeoutMillis },
      );
      check(chunks.length === 1, "hls.js chunks " + JSON.stringify(chunks));
      await page.locator(".liveCover").screenshot({ path: join(artefacts, "player-live-cover-hls.png") });

      // Another track and back: the lookup is not asked again.
      await play(tracks.long);
      await play(tracks.tidal);
      await page.locator("video.motionCover").waitFor();
      const asked = enrich.filter((title) => title === "Tidal Lines").length;
      check(asked === 1, `Tidal Lines looked up ${asked} times: ${JSON.stringify(enrich)}`);

      // One byte over the limit, as a sparse file the browser reads from disk.
      const huge = join(mkdtempSync(join(tmpdir(), "vellomar-cover-")), "huge.webm");
      truncateSync((writeFileSync(huge, ""), huge), 32 * 1024 * 1024 + 1);
      await page.locator(".coverTools input[type=file]").setInputFiles(huge);
      await waitForText(page, ".toast", "Выберите файл до 32 МБ");
      rmSync(dirname(huge), { recursive: true, force: true });
      check(errors.length === 0, errors.join("\n"));
      await context.close();

      const calm = await guestPage([tracks.lanterns], {}, { reducedMotion: "reduce" });
      await enterAsGuest(calm.page, api);
      await openPlaylist(calm.page, "Вид");
      await playHeld(calm.page, () => row(calm.page, "Paper Lanterns").click(), audioURL(tracks.lanterns));
      await toPlayer(calm.page);
      await calm.page.locator(".liveCover img.cover").waitFor();
      await settle(calm.page);
      check((await calm.page.locator(".motionCover").count()) === 0, "a live cover under reduced motion");
      await calm.context.close();
    },
  ],
  [
    "the sign-in and home canvases move, and draw one frame under reduced motion",
    async () => {
      for (const reduced of [false, true]) {
        const { page, context } = await guestPage([], {}, reduced ? { reducedMotion: "reduce" } : {});
        await waitForText(page, "h1", "С возвращением!");
        await page.locator("canvas.signal").waitFor();
        await page.waitForFunction(() => {
          const c = document.querySelector("canvas.signal");
          const blank = document.createElement("canvas");
          blank.width = c.width;
          blank.height = c.height;
          return c.toDataURL() !== blank.toDataURL();
        });
        const signal = await canvasFrames(page, "canvas.signal");
        check(signal.first !== signal.blank, "the sign-in canvas is blank");
        check(
          (signal.first !== signal.second) === !reduced,
          `sign-in canvas moving=${signal.first !== signal.second} under reduced=${reduced}`,
        );

        await enterAsGuest(page, api);
        await page.locator("canvas.light").waitFor();
        await page.waitForFunction(
          () => document.querySelector("canvas.light").style.getPropertyValue("--glow") !== "",
        );
        const glow = await canvasFrames(page, "canvas.light");
        check(glow.first !== glow.blank, "the home canvas is blank");
        check(
          (glow.first !== glow.second) === !reduced,
          `home canvas moving=${glow.first !== glow.second} under reduced=${reduced}`,
        );
        await context.close();
      }
    },
  ],
  [
    "the home canvas left alone: at rest in the default power saving until the pointer moves, moving with it off",
    async () => {
      for (const economy of [undefined, 0]) {
        const { page, context } = await guestPage([], economy === undefined ? {} : { economy }, {}, true);
        await enterAsGuest(page, api);
        await page.locator("canvas.light").waitFor();
        await page.waitForFunction(
          () => document.querySelector("canvas.light").style.getPropertyValue("--glow") !== "",
        );
        // Nobody touches the page for longer than the field waits.
        await page.clock.fastForward(fieldIdleMillis + 1000);
        const alone = await canvasFrames(page, "canvas.light");
        check(
          (alone.first !== alone.second) === (economy === 0),
          `home canvas left alone moving=${alone.first !== alone.second} with economy ${economy ?? "unset"}`,
        );
        await page.mouse.move(400, 300);
        await page.mouse.move(420, 320);
        const touched = await canvasFrames(page, "canvas.light");
        check(
          touched.first !== touched.second,
          `home canvas still after the pointer moved, economy ${economy ?? "unset"}`,
        );
        await context.close();
      }
    },
  ],
];

await stack.run(scenarios);
