// The equaliser in Chromium against the real server: flat gains build no audio
// graph; stored gains route a catalogue stream of another origin through five
// filters, and it stays audible; "Flat" afterwards keeps the graph at zero.
import { check, openPage, settle } from "./harness.mjs";
import {
  button,
  enterAsGuest,
  guestLibrary,
  openPlaylist,
  startPlayerStack,
  tracks,
  waitPlaying,
} from "./support/player_steps.mjs";

const stack = await startPlayerStack();
const { api, browser, catalog } = stack;

// Counts the audio contexts the page makes, keeps their filters and taps
// whatever reaches the output with an analyser.
function instrument() {
  const Real = window.AudioContext;
  const connect = AudioNode.prototype.connect;
  window.__eq = { contexts: 0, filters: [], analyser: null };
  window.AudioContext = class extends Real {
    constructor(...args) {
      super(...args);
      window.__eq.contexts += 1;
      const analyser = this.createAnalyser();
      analyser.fftSize = 2048;
      window.__eq.analyser = analyser;
      const make = this.createBiquadFilter.bind(this);
      this.createBiquadFilter = () => {
        const filter = make();
        window.__eq.filters.push(filter);
        return filter;
      };
      const output = this.destination;
      AudioNode.prototype.connect = function (target, ...rest) {
        const made = connect.call(this, target, ...rest);
        if (target === output) connect.call(this, analyser);
        return made;
      };
    }
  };
}

const graph = (page) =>
  page.evaluate(() => ({
    contexts: window.__eq.contexts,
    filters: window.__eq.filters.map((f) => [f.type, f.frequency.value, f.Q.value, f.gain.value]),
  }));

// The loudest sample the output tap has seen over a while, waiting for sound.
async function waitAudible(page) {
  await page.waitForFunction(
    () => {
      const analyser = window.__eq.analyser;
      if (!analyser) return false;
      const samples = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(samples);
      return samples.some((v) => Math.abs(v) > 0.01);
    },
    null,
    { polling: 100 },
  );
}

function guestPage(eq) {
  return openPage(browser, {
    api,
    catalog,
    instrument,
    storage: {
      "settings:Гость": { started: true, onlineMeta: false, continue: false, eq },
      "library:Гость": guestLibrary("Долго", [tracks.long]),
    },
  });
}

async function playLong(page) {
  await openPlaylist(page, "Долго");
  await button(page, "Слушать всё").click();
  await waitPlaying(page, `${api}/media/tracks/${tracks.long.ID}/audio`);
}

const scenarios = [
  [
    "gains within 0.05 dB of zero build no audio graph",
    async () => {
      const { page, context, errors } = await guestPage([0.05, -0.05, 0, 0.04, 0]);
      await enterAsGuest(page, api);
      await playLong(page);
      const built = await graph(page);
      check(built.contexts === 0 && built.filters.length === 0, "graph " + JSON.stringify(built));
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    'stored gains route the catalogue stream through five filters, audibly, and "Flat" keeps them at zero',
    async () => {
      const { page, context, errors } = await guestPage([6, 4]);
      await enterAsGuest(page, api);
      await playLong(page);
      const built = await graph(page);
      const wanted = [
        ["lowshelf", 60, 1, 6],
        ["peaking", 230, 1, 4],
        ["peaking", 910, 1, 0],
        ["peaking", 3600, 1, 0],
        ["highshelf", 14000, 1, 0],
      ];
      check(
        built.contexts === 1 && JSON.stringify(built.filters) === JSON.stringify(wanted),
        "graph " + JSON.stringify(built),
      );
      // The stream comes from the server's origin, not the page's: it is heard
      // only because it is fetched with CORS.
      check(new URL(api).origin !== new URL(page.url()).origin, "the stream shares the page's origin");
      await waitAudible(page);

      await page.getByRole("button", { name: "Настройки", exact: true }).click();
      await page.locator(".sections").getByRole("button", { name: "Плеер", exact: true }).click();
      await page.locator(".presets").getByRole("button", { name: "Flat", exact: true }).click();
      await page.waitForFunction(() => window.__eq.filters.every((f) => f.gain.value === 0), null, { polling: 50 });
      const flat = await graph(page);
      check(flat.contexts === 1 && flat.filters.length === 5, "graph after Flat " + JSON.stringify(flat));
      await waitAudible(page);
      await settle(page, errors);
      await context.close();
    },
  ],
];

await stack.run(scenarios);
