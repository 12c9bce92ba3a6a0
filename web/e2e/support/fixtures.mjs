// What the player's browser tests play: a catalogue folder and media files made
// by ffmpeg, the scripted lookup fakes, and a stand-in for the desktop client's
// loopback catalogue server.
import { execFileSync, spawn } from "node:child_process";
import {
  createReadStream,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  renameSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { apiCall, buildDir, startServer, webDir, within } from "../harness.mjs";

const fixtures = join(buildDir, "web-fixtures");
// Bumped whenever the files below change, so an older folder is not reused.
const fixtureVersion = "media-3";

function ffmpeg(...args) {
  execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-y", ...args], {
    stdio: ["ignore", "ignore", "inherit"],
    timeout: 120_000,
  });
}

const tone = (frequency, seconds) => ["-f", "lavfi", "-i", `sine=frequency=${frequency}:duration=${seconds}`];
const picture = (colour) => ["-f", "lavfi", "-i", `color=c=${colour}:s=96x96`, "-frames:v", "1"];
const moving = (seconds, size = 96) => [
  "-f",
  "lavfi",
  "-i",
  `testsrc=size=${size}x${size}:rate=10:duration=${seconds}`,
];

// Catalogue files named after some of the built-in release cards, with side
// files: a still cover, a GIF (cover and animated cover) and an MP4 animated cover.
export const catalogueFiles = {
  "Lumen Harbor - Tidal Lines.flac": [...tone(440, 3), "-ar", "44100", "-sample_fmt", "s16"],
  "Lumen Harbor - Tidal Lines.png": picture("0x3a6ea5"),
  "Mira Sol - Paper Lanterns.wav": [...tone(523, 3), "-ar", "44100"],
  "Mira Sol - Paper Lanterns.gif": [...moving(1, 64)],
  "Velvet Static - Static Bloom.opus": [...tone(330, 30), "-c:a", "libopus", "-b:a", "24k"],
  "Velvet Static - Static Bloom.mp4": [
    ...moving(2),
    "-c:v",
    "libx264",
    "-pix_fmt",
    "yuv420p",
    "-movflags",
    "+faststart",
  ],
  "Second Band - Tone Two.flac": [...tone(660, 4), "-ar", "44100", "-sample_fmt", "s16"],
  "Interlude.wav": [...tone(220, 2), "-ar", "22050"],
  // Long enough to stay playing while a test looks at the page.
  "Quiet Hours - Long Song.flac": [...tone(250, 60), "-ar", "8000", "-ac", "1", "-sample_fmt", "s16"],
};

// Text side files of the catalogue: the long song's lyrics, the second line with word stamps.
export const catalogueTexts = {
  "Quiet Hours - Long Song.lrc":
    "[ar:Quiet Hours]\n[00:00.50]Первая строка\n[00:01.50]<00:01.50>Вторая <00:02.50>строка\n",
};

// Media of the outside hosts: Commons audio, an Internet Archive file, an HLS
// animated cover, and a FLAC a shared-catalogue owner uploads.
function makeMedia(folder) {
  ffmpeg(...tone(392, 20), "-c:a", "libvorbis", "-ar", "22050", join(folder, "commons.ogg"));
  ffmpeg(...tone(294, 20), "-c:a", "libvorbis", "-ar", "22050", join(folder, "archive.ogg"));
  ffmpeg(...tone(349, 3), "-ar", "44100", "-sample_fmt", "s16", join(folder, "upload.flac"));
  const hls = join(folder, "hls");
  mkdirSync(hls);
  ffmpeg(
    ...moving(4),
    "-c:v",
    "libx264",
    "-pix_fmt",
    "yuv420p",
    "-g",
    "10",
    "-f",
    "hls",
    "-hls_time",
    "1",
    "-hls_playlist_type",
    "vod",
    "-hls_segment_filename",
    join(hls, "part%d.ts"),
    join(hls, "cover.m3u8"),
  );
}

// A folder made once per build folder and version by `make` (given a fresh
// folder); test files running side by side wait for whichever made it first.
export function madeOnce(version, make) {
  const done = join(fixtures, version);
  if (existsSync(done)) return done;
  mkdirSync(fixtures, { recursive: true });
  const work = mkdtempSync(join(fixtures, "making-"));
  try {
    make(work);
    try {
      renameSync(work, done);
    } catch (error) {
      if (!existsSync(done)) throw error;
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  return done;
}

export function mediaFixtures() {
  const done = madeOnce(fixtureVersion, (work) => {
    const catalog = join(work, "catalog");
    const media = join(work, "media");
    mkdirSync(catalog);
    mkdirSync(media);
    for (const [name, args] of Object.entries(catalogueFiles)) ffmpeg(...args, join(catalog, name));
    for (const [name, text] of Object.entries(catalogueTexts)) writeFileSync(join(catalog, name), text);
    makeMedia(media);
  });
  return { catalog: join(done, "catalog"), media: join(done, "media") };
}

// A fake of the Python test suites run with a JSON file of scripted answers:
// it prints one JSON line and serves until its standard input ends.
async function startPythonFake(what, script, option, answers) {
  const folder = mkdtempSync(join(fixtures, "fakes-"));
  const file = join(folder, "answers.json");
  writeFileSync(file, JSON.stringify(answers));
  const child = spawn("python3", [resolve(webDir, "..", "tests", script), "--folder", folder, option, file], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout });
  const first = await within(
    new Promise((done, fail) => {
      lines.once("line", done);
      child.once("exit", (code) => fail(new Error(`${what} ended with ${code}`)));
    }),
    what,
    120_000,
  );
  return {
    line: JSON.parse(first),
    stop() {
      child.stdin.end();
      child.kill();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// The lookup fakes of the server's own tests, started with scripted answers.
export async function startFakes(answers) {
  const fake = await startPythonFake("the lookup fakes", "server/media_fakes.py", "--answers", answers);
  return { base: fake.line.base, env: fake.line.env, stop: fake.stop };
}

const fileTypes = { ".ogg": "audio/ogg", ".flac": "audio/flac", ".wav": "audio/wav" };

// A one-pixel PNG: the pictures of the stand-in's artists.
const pixel = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGM4kGAAAAM0AVGEWOW6AAAAAElFTkSuQmCC",
  "base64",
);

// A stand-in for the desktop client's catalogue server under "/dev": /search
// answers from `search`, keyed by "code:query" or by the source code alone: a
// list, a status number (empty body), or {status, type, body, delay} for
// bodies that are not lists and for slow sources; /artists from `artists`
// (query → list; "{base}" in a picture address is the stand-in's own base,
// whose /pic/ answers a picture), /stream sends `streams` (TrackID → file) with
// single ranges. Every answer allows any origin. A test changes the search
// answers with setSearch; `seen` records every request, with its query string
// as sent.
export function startCatalogueFixture({ search = {}, streams = {}, artists = {} } = {}) {
  let base = "";
  const seen = [];
  let answers = search;
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    seen.push({
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      raw: url.search,
      range: request.headers.range ?? "",
    });
    const send = (status, type, body, headers = {}) => {
      response.writeHead(status, {
        "Access-Control-Allow-Origin": "*",
        "Content-Type": type,
        "Cache-Control": "no-store",
        ...headers,
      });
      response.end(body);
    };
    if (url.pathname === "/dev/search") {
      // As the real one, a query of no or more than 499 bytes finds nothing.
      const q = url.searchParams.get("q") ?? "";
      if (q.length === 0 || Buffer.byteLength(q) > 499) return send(404, "text/plain", "");
      const code = url.searchParams.get("src");
      const answer = answers[`${code}:${q}`] ?? answers[code];
      if (typeof answer === "number") return send(answer, "text/plain", "");
      if (answer && !Array.isArray(answer)) {
        const reply = () => send(answer.status ?? 200, answer.type ?? "application/json", answer.body ?? "");
        return answer.delay ? void setTimeout(reply, answer.delay) : reply();
      }
      return send(200, "application/json", JSON.stringify(answer ?? []));
    }
    if (url.pathname === "/dev/artists")
      return send(
        200,
        "application/json",
        JSON.stringify(artists[url.searchParams.get("q")] ?? []).replaceAll("{base}", base),
      );
    if (url.pathname.startsWith("/dev/pic/")) return send(200, "image/png", pixel);
    if (url.pathname === "/dev/stream") {
      const file = streams[url.searchParams.get("id")];
      if (!file) return send(502, "text/plain", "");
      const size = statSync(file).size;
      const type = fileTypes[file.slice(file.lastIndexOf("."))] ?? "application/octet-stream";
      const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? "");
      const headers = { "Accept-Ranges": "bytes", "Cache-Control": "private, max-age=180" };
      if (!range) {
        response.writeHead(200, {
          "Access-Control-Allow-Origin": "*",
          "Content-Type": type,
          "Content-Length": size,
          ...headers,
        });
        return createReadStream(file).pipe(response);
      }
      const first = Number(range[1]);
      const last = range[2] === "" ? size - 1 : Math.min(Number(range[2]), size - 1);
      response.writeHead(206, {
        "Access-Control-Allow-Origin": "*",
        "Content-Type": type,
        "Content-Length": last - first + 1,
        "Content-Range": `bytes ${first}-${last}/${size}`,
        ...headers,
      });
      return createReadStream(file, { start: first, end: last }).pipe(response);
    }
    send(404, "text/plain", "");
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () =>
      done({
        base: (base = `http://127.0.0.1:${server.address().port}/dev`),
        seen,
        setSearch(next) {
          answers = next;
        },
        close: () => server.close(),
      }),
    ),
  );
}

// A server whose shared catalogue belongs to a first account, with a second
// account its mutual friend: both registered, made friends through "social",
// then the server restarted on the same data folder with the owner's key.
// `env` goes to both starts. stop() ends the server and removes the folder.
export async function startSharedServer(
  env = {},
  { password = "correct horse 5", owner = "e2e.owner", member = "e2e.member" } = {},
) {
  const data = mkdtempSync(join(tmpdir(), "vellomar-shared-e2e-"));
  let server;
  const stop = () => {
    server?.stop();
    rmSync(data, { recursive: true, force: true });
  };
  try {
    server = await startServer(env, { data });
    const first = await apiCall(server.base, "register", { body: { Login: owner, Password: password } });
    const second = await apiCall(server.base, "register", { body: { Login: member, Password: password } });
    await apiCall(server.base, "social", { body: { Kind: "friend", Value: member }, token: first.token });
    await apiCall(server.base, "social", { body: { Kind: "friend", Value: owner }, token: second.token });
    await server.halt();
    server = await startServer({ ...env, VELLOMAR_SHARED_OWNER: first.storageID }, { data });
    return {
      server,
      api: server.base,
      owner: { login: owner, storageID: first.storageID },
      member: { login: member, storageID: second.storageID },
      password,
      stop,
    };
  } catch (error) {
    stop();
    throw error;
  }
}

// Whether process `pid` has a socket listening on 127.0.0.1:`port`.
function listensOn(pid, port) {
  const local = "0100007F:" + port.toString(16).toUpperCase().padStart(4, "0");
  const inodes = new Set();
  for (const line of readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields[1] === local && fields[3] === "0A") inodes.add(`socket:[${fields[9]}]`);
  }
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return inodes.has(readlinkSync(`/proc/${pid}/fd/${fd}`));
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

// The real desktop client in catalogue-only mode (`vellomar --catalog`, on
// 127.0.0.1:47682 under "/dev") with the scripted upstream of its own tests
// (`scripts`: upstream path → JSON answer). Another test may hold the port for
// a while: the start waits for it.
export async function startCatalogueClient(scripts) {
  const upstream = await startPythonFake("the upstream fake", "catalog/serve_upstream.py", "--scripts", scripts);
  const settings = upstream.line.env;
  const env = { PATH: process.env.PATH, HOME: process.env.HOME ?? tmpdir(), ...settings };
  const program = join(buildDir, "test-bin", "vellomar");
  const base = "http://127.0.0.1:47682/dev";
  const deadline = Date.now() + 200_000;
  let client;
  for (;;) {
    client = spawn(program, ["--catalog"], { env, stdio: "ignore" });
    const exited = new Promise((done) => client.once("exit", () => done(true)));
    // Ours once this process holds the port; one that finds it taken ends at once.
    let serving = false;
    while (!serving && client.exitCode === null) {
      serving = listensOn(client.pid, 47682);
      if (!serving) await Promise.race([exited, new Promise((done) => setTimeout(done, 50))]);
    }
    if (serving) break;
    if (Date.now() > deadline) {
      upstream.stop();
      throw new Error("port 47682 stayed in use");
    }
    await new Promise((done) => setTimeout(done, 1000));
  }
  return {
    base,
    stop() {
      client.kill();
      upstream.stop();
    },
  };
}
