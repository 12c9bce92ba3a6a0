// Plays one "/stream" address in an audio element of Debian's Chromium, as the
// page does (crossOrigin "anonymous"), then seeks to `seekTo` seconds and lets
// it play on. Prints one JSON line: the element's state while playing, at the
// seek and after it. Ends non-zero with the state when a wait fails.
//
//   node stream_in_browser.mjs <address> <seekTo>
import { launchBrowser } from "../../web/e2e/harness.mjs";

const [src, seekArg] = process.argv.slice(2);
const seekTo = Number(seekArg);
// Starting the media pipeline on a machine busy with builds took over 5 s.
const waitMillis = 90_000;

const browser = await launchBrowser();
let page;
const state = () =>
  page.evaluate(() => {
    const a = window.__audio;
    const ranges = [];
    for (let i = 0; i < a.buffered.length; i++) ranges.push([a.buffered.start(i), a.buffered.end(i)]);
    return { time: a.currentTime, paused: a.paused, ended: a.ended, error: a.error?.code ?? 0, duration: a.duration, buffered: ranges, playError: window.__playError ?? null };
  });

async function until(condition, arg, what) {
  try {
    await page.waitForFunction(condition, arg, { timeout: waitMillis, polling: 50 });
  } catch (error) {
    throw new Error(`${what}: ${JSON.stringify(await state())} (${error.message.split("\n")[0]})`);
  }
  return state();
}

try {
  page = await browser.newPage();
  page.on("console", (m) => process.stderr.write("page: " + m.text() + "\n"));
  await page.evaluate((address) => {
    const a = new Audio();
    a.crossOrigin = "anonymous";
    a.preload = "auto";
    a.src = address;
    document.body.append(a);
    window.__audio = a;
    a.play().catch((e) => (window.__playError = String(e)));
  }, src);
  const playing = await until(() => !window.__audio.paused && window.__audio.currentTime > 0.3, null, "no playback");
  const atSeek = await state();
  await page.evaluate((t) => (window.__audio.currentTime = t), seekTo);
  const after = await until((t) => !window.__audio.paused && !window.__audio.seeking && window.__audio.currentTime > t + 1, seekTo, "no playback after the seek");
  console.log(JSON.stringify({ playing, atSeek, after }));
} catch (error) {
  console.error(error.message);
  process.exitCode = 1;
} finally {
  await browser.close();
}
