// Steps the player's browser tests share: one stack of real parts per test
// file, entering the interface, and reading the page's audio element.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { apiCall, browserFile, check, stepTimeoutMillis, waitForText } from "../harness.mjs";
import { mediaFixtures, startCatalogueFixture, startFakes, startSharedServer } from "./fixtures.mjs";

// Catalogue IDs follow from the file names.
export function catalogueID(fileName) {
  return "vl:" + createHash("sha256").update(fileName).digest("hex").slice(0, 24);
}

export const tracks = {
  tidal: {
    ID: catalogueID("Lumen Harbor - Tidal Lines.flac"),
    Title: "Tidal Lines",
    Artist: "Lumen Harbor",
    Album: "",
  },
  lanterns: {
    ID: catalogueID("Mira Sol - Paper Lanterns.wav"),
    Title: "Paper Lanterns",
    Artist: "Mira Sol",
    Album: "",
  },
  bloom: {
    ID: catalogueID("Velvet Static - Static Bloom.opus"),
    Title: "Static Bloom",
    Artist: "Velvet Static",
    Album: "",
  },
  tone: { ID: catalogueID("Second Band - Tone Two.flac"), Title: "Tone Two", Artist: "Second Band", Album: "" },
  interlude: { ID: catalogueID("Interlude.wav"), Title: "Interlude", Artist: "Vellomar", Album: "" },
  long: { ID: catalogueID("Quiet Hours - Long Song.flac"), Title: "Long Song", Artist: "Quiet Hours", Album: "" },
  archive: { ID: "ia:fixture-item", Title: "Archive Tune", Artist: "Archive Band", Album: "Internet Archive" },
  commons: { ID: "wc:4242", Title: "Open Tune", Artist: "Commons Band", Album: "Wikimedia Commons" },
};

// Lookup answers: Commons audio on the fake upload host, and an HLS animated
// cover of "Tidal Lines" behind an iTunes answer and an album page.
export function lookupAnswers(media) {
  return {
    commons: {
      query: {
        pages: {
          4242: {
            title: "File:Commons Band - Open Tune.ogg",
            imageinfo: [{ url: "{base}/commons/open-tune.ogg", mime: "application/ogg" }],
          },
        },
      },
    },
    songs: {
      resultCount: 1,
      results: [
        {
          artistName: "Lumen Harbor",
          trackName: "Tidal Lines",
          collectionName: "",
          trackTimeMillis: 3000,
          artworkUrl100: "{base}/art/100x100bb.png",
          collectionViewUrl: "{base}/album/tidal",
        },
      ],
    },
    // LRCLIB: synced lyrics of "Tone Two", an empty answer for "Paper Lanterns".
    lyrics: [
      {
        artistName: "Second Band",
        trackName: "Tone Two",
        duration: 4,
        syncedLyrics: "[00:00.20]Из поиска\n[00:02.00]Вторая из поиска",
        plainLyrics: "Из поиска",
      },
      { artistName: "Mira Sol", trackName: "Paper Lanterns", duration: 3, syncedLyrics: "", plainLyrics: "" },
    ],
    pages: {
      "/album/tidal":
        '<html><script type="application/json" id="serialized-server-data">[{"x":{"motionDetailSquare":{"video":"{base}/hls/cover.m3u8"}}}]</script></html>',
    },
    files: {
      "/commons/open-tune.ogg": ["audio/ogg", join(media, "commons.ogg")],
      "/hls/cover.m3u8": ["application/vnd.apple.mpegurl", join(media, "hls", "cover.m3u8")],
      ...Object.fromEntries(
        [0, 1, 2, 3].map((n) => [`/hls/part${n}.ts`, ["video/mp2t", join(media, "hls", `part${n}.ts`)]]),
      ),
    },
  };
}

// One browser test file of the player: the harness's server and browser, with
// the catalogue folder and the lookup fakes behind the server and a catalogue
// stand-in the fake shell names; `lookups` replaces some of the fakes' answers.
// run(scenarios) ends the process.
export async function startPlayerStack({ search = {}, lookups = {} } = {}) {
  const { catalog, media } = mediaFixtures();
  const fakes = await startFakes({ ...lookupAnswers(media), ...lookups });
  process.on("exit", () => fakes.stop());
  const fixture = await startCatalogueFixture({ search, streams: { [tracks.archive.ID]: join(media, "archive.ogg") } });
  process.on("exit", () => fixture.close());
  const env = { VELLOMAR_CATALOG: catalog, ...fakes.env };
  const file = await browserFile({ serverEnv: env });
  return { ...file, env, catalog: fixture.base, fixture, fakes, media };
}

export const button = (page, name) => page.getByRole("button", { name, exact: true });

// Enters as a guest and lands on home once the catalogue list has arrived.
export async function enterAsGuest(page, api) {
  await waitForText(page, "h1", "С возвращением!");
  const catalogue = page.waitForResponse((r) => r.url() === api + "/catalog");
  await button(page, "Продолжить как гость").click();
  await catalogue;
  if ((await page.locator(".onboard").count()) > 0 || (await page.getByText("С кого начнём?").count()) > 0)
    await button(page, "Пропустить").click();
  await waitForText(page, ".hero h1", "На твоей");
}

export async function signInWithPassword(page, api, login, password) {
  await waitForText(page, "h1", "С возвращением!");
  const catalogue = page.waitForResponse((r) => r.url() === api + "/catalog");
  await page.fill("input[name=Login]", login);
  await page.fill("input[name=Password]", password);
  await button(page, "Войти").click();
  await catalogue;
  await waitForText(page, ".hero h1", "На твоей");
}

export function audioState(page, id = "player-audio") {
  return page.evaluate((id) => {
    const a = document.getElementById(id);
    return {
      src: a.currentSrc || a.getAttribute("src") || "",
      attribute: a.getAttribute("src") ?? "",
      crossOrigin: a.crossOrigin,
      time: a.currentTime,
      paused: a.paused,
      ended: a.ended,
    };
  }, id);
}

// What the element shows after a wait for a play ran out.
async function neverPlayed(page, what, error) {
  const seen = await audioState(page);
  return new Error(`never played ${what}: ${JSON.stringify(seen)} (${error.message.split("\n")[0]})`);
}

// Waits until the element plays `src` (a string, or a test of it) and its
// position has moved on.
export async function waitPlaying(page, src, what = String(src)) {
  const wanted = typeof src === "string" ? { exact: src } : { pattern: src.source };
  try {
    await page.waitForFunction(
      ({ exact, pattern }) => {
        const a = document.getElementById("player-audio");
        const s = a.currentSrc;
        return (exact !== undefined ? s === exact : new RegExp(pattern).test(s)) && !a.paused && a.currentTime > 0.2;
      },
      wanted,
      { timeout: stepTimeoutMillis, polling: 50 },
    );
  } catch (error) {
    throw await neverPlayed(page, what, error);
  }
  const state = await audioState(page);
  check(state.crossOrigin === "anonymous", "crossOrigin " + state.crossOrigin);
  return state;
}

// Does `act` and holds the element paused from the first moment it plays `src`
// (a string, or a test of it) with its position moved on. A track of a few
// seconds then stays current however slowly the next steps go on a busy
// machine, where a press of «Пауза» after waitPlaying may land past its end, on
// the next track.
export async function playHeld(page, act, src, what = String(src)) {
  const wanted = typeof src === "string" ? { exact: src } : { pattern: src.source };
  await page.evaluate(({ exact, pattern }) => {
    const a = document.getElementById("player-audio");
    window.__held = undefined;
    const hold = () => {
      const s = a.currentSrc;
      if (!(exact !== undefined ? s === exact : new RegExp(pattern).test(s)) || a.paused || !(a.currentTime > 0))
        return;
      a.pause();
      a.removeEventListener("timeupdate", hold);
      window.__held = s;
    };
    a.addEventListener("timeupdate", hold);
  }, wanted);
  await act();
  try {
    await page.waitForFunction(() => window.__held !== undefined, null, { timeout: stepTimeoutMillis, polling: 50 });
  } catch (error) {
    throw await neverPlayed(page, what, error);
  }
  const state = await audioState(page);
  check(state.paused && state.crossOrigin === "anonymous", "held element " + JSON.stringify(state));
  return state;
}

// Waits for a condition the test itself sees (requests it recorded), or one it asks the page (async).
export async function until(condition, what, ms = stepTimeoutMillis) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((done) => setTimeout(done, 50));
  }
}

export async function waitPaused(page) {
  await page.waitForFunction(() => document.getElementById("player-audio").paused, null, {
    timeout: stepTimeoutMillis,
    polling: 50,
  });
}

export function prefsOf(page, storageID = "Гость") {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "{}"), "settings:" + storageID);
}

// A guest library with one playlist of the given tracks.
export function guestLibrary(name, list) {
  return {
    Revision: 0,
    Artists: [],
    Likes: [],
    Albums: [],
    Tracks: list.map(({ ID, Title, Artist, Album }) => ({ ID, Title, Artist, Album })),
    Lists: [{ Name: name, IDs: list.map((t) => t.ID) }],
    Privacy: {},
  };
}

// An entry of the offline store ("vellomar" / "audio") under its full key:
// its type, its size and, for text, the text; null when there is none.
export function offlineEntry(page, key) {
  return page.evaluate(
    (key) =>
      new Promise((done, fail) => {
        const open = indexedDB.open("vellomar");
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const request = open.result.transaction("audio").objectStore("audio").get(key);
          request.onerror = () => fail(request.error);
          request.onsuccess = async () => {
            const value = request.result;
            open.result.close();
            if (!(value instanceof Blob)) return done(value === undefined ? null : { value });
            done({ type: value.type, size: value.size, text: value.size < 100_000 ? await value.text() : "" });
          };
        };
      }),
    key,
  );
}

export async function openPlaylist(page, name) {
  await page.getByRole("button", { name: "Медиатека", exact: true }).click();
  await page.locator(".tile", { hasText: name }).click();
  await waitForText(page, ".listHead h1", name);
}

// The titles the queue view lists, in order.
export function queueTitles(page) {
  return page.locator(".queue .trackTitle b").allTextContents();
}

export async function currentTitle(page) {
  return (await page.locator(".trackInfo h1").textContent({ timeout: stepTimeoutMillis })) ?? "";
}

// Two accounts that are friends, on a server whose shared catalogue belongs to
// the first, which has uploaded one FLAC; the second holds it in a playlist.
export async function sharedCatalogue(media) {
  const shared = await startSharedServer();
  try {
    const { api: base, password } = shared;
    const ownerToken = (await apiCall(base, "login", { body: { Login: shared.owner.login, Password: password } }))
      .token;
    const query = new URLSearchParams({ shared: "upload", title: "Shared Tune", artist: "Owner Band" });
    const uploaded = await fetch(`${base}/catalog?${query}`, {
      method: "POST",
      headers: { Authorization: "Bearer " + ownerToken },
      body: readFileSync(join(media, "upload.flac")),
    });
    const answer = await uploaded.text();
    check(uploaded.ok, `upload: ${uploaded.status} ${answer}`);
    const track = { ID: JSON.parse(answer).ID, Title: "Shared Tune", Artist: "Owner Band", Album: "" };
    const memberToken = (await apiCall(base, "login", { body: { Login: shared.member.login, Password: password } }))
      .token;
    await apiCall(base, "library", { method: "PUT", token: memberToken, body: guestLibrary("Общее", [track]) });
    return { ...shared, track };
  } catch (error) {
    shared.stop();
    throw error;
  }
}
