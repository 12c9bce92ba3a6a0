#!/usr/bin/env node
// Shared-catalogue uploads through the page against the same files sent by curl
// straight to the upload route. Each run starts a fresh server on a fresh data
// folder (owner and friend made anew) and uploads three different FLAC files of
// noise just under 90 MiB, one after another; the server's import (FLAC check
// and full decode) is inside both times. Runs alternate page and curl.
//   page  the owner picks the three files on the shared tab until "Каталог обновлён";
//         the page's JS heap is sampled inside the page through the run (peak
//         over the level before);
//   curl  three sequential POSTs with the file streamed from disk.
//
//   node bench/web_shared_upload.mjs [--rounds 3]
// Needs a build (scripts/build): build/test-bin/vellomar-server and web/dist.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, renameSync, statSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { apiCall, buildDir, launchBrowser, listenDist, openPage } from "../web/e2e/harness.mjs";
import { startSharedServer } from "../web/e2e/support/fixtures.mjs";
import { button, signInWithPassword } from "../web/e2e/support/player_steps.mjs";
import { heapWatchSwitches, startHeapWatch, stopHeapWatch } from "./page_heap.mjs";

const roundsArg = process.argv.indexOf("--rounds");
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 3;
const limit = 90 * 1024 * 1024;
const mib = (bytes) => (bytes / 1024 / 1024).toFixed(1);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Noise at 96 kHz, 24 bits, stereo barely compresses: its size follows its
// length, so one correction lands between 88 and 90 MiB. Made once per build.
function noiseFlac(folder, seed) {
  const file = join(folder, `Noise Band - Noise ${seed}.flac`);
  if (existsSync(file)) return file;
  const make = (seconds, out) =>
    execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", `anoisesrc=color=white:amplitude=0.9:seed=${seed}:sample_rate=96000:duration=${seconds}`,
      "-ac", "2", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-c:a", "flac", out], { stdio: ["ignore", "ignore", "inherit"] });
  const draft = join(folder, `draft-${seed}.flac`);
  let seconds = 120;
  for (let attempt = 0; attempt < 4; attempt += 1) {
    make(seconds, draft);
    const size = statSync(draft).size;
    if (size < limit && size > limit - 2 * 1024 * 1024) {
      renameSync(draft, file);
      return file;
    }
    seconds = Math.floor((seconds * (limit - 1024 * 1024)) / size * 100) / 100;
  }
  throw new Error("could not make a FLAC just under 90 MiB");
}

async function ownerToken(shared) {
  return (await apiCall(shared.api, "login", { body: { Login: shared.owner.login, Password: shared.password } })).token;
}

async function listed(shared) {
  const token = await ownerToken(shared);
  const answer = await apiCall(shared.api, "catalog?shared=list", { token });
  return answer.tracks?.length ?? 0;
}

async function curlRun(files) {
  const shared = await startSharedServer();
  try {
    const token = await ownerToken(shared);
    const started = performance.now();
    for (const [place, file] of files.entries()) {
      const query = new URLSearchParams([["shared", "upload"], ["title", `Noise ${place}`], ["artist", "Noise Band"], ["album", ""]]);
      const result = spawnSync("curl", ["-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H", "Expect:", "-H", "Authorization: Bearer " + token,
        "-T", file, `${shared.api}/catalog?${query}`], { encoding: "utf8" });
      if (result.stdout !== "200") throw new Error(`curl upload answered ${result.stdout} ${result.stderr}`);
    }
    const took = performance.now() - started;
    if ((await listed(shared)) !== files.length) throw new Error("curl run did not list every file");
    return took;
  } finally {
    shared.stop();
  }
}

async function pageRun(browser, files) {
  const shared = await startSharedServer();
  try {
    const { page, context } = await openPage(browser, { api: shared.api, storage: { ["settings:" + shared.owner.storageID]: { started: true, onlineMeta: false } }, listening: true });
    await signInWithPassword(page, shared.api, shared.owner.login, shared.password);
    await button(page, "Медиатека").click();
    await button(page, "Общий каталог").click();
    await page.waitForSelector(".sharedLibrary .icon:not(.loading)");
    await startHeapWatch(page);
    const chooser = page.waitForEvent("filechooser");
    await button(page, "Загрузить треки").click();
    const started = performance.now();
    await (await chooser).setFiles(files);
    const toast = page.locator(".toast", { hasText: /Каталог обновлён|Не загружено/ });
    await toast.waitFor({ timeout: 600_000 });
    const took = performance.now() - started;
    const growth = await stopHeapWatch(page);
    const told = await toast.textContent();
    if (told !== "Каталог обновлён") throw new Error("the page's batch ended with: " + told);
    await context.close();
    if ((await listed(shared)) !== files.length) throw new Error("page run did not list every file");
    return { took, growth };
  } finally {
    shared.stop();
  }
}

const folder = join(buildDir, "bench-fixtures", "shared-upload");
mkdirSync(folder, { recursive: true });
const files = [1, 2, 3].map((seed) => noiseFlac(folder, seed));
const bytes = files.reduce((sum, file) => sum + statSync(file).size, 0);
console.log(`files: ${files.map((f) => mib(statSync(f).size) + " MiB").join(", ")}`);

// The page comes from a socket: routes in the context would pass each upload's
// body through the driver and measure that instead of the page.
const dist = await listenDist();
const browser = await launchBrowser(heapWatchSwitches);
const times = { page: [], curl: [] };
const growths = [];
try {
  for (let round = 0; round < rounds; round += 1) {
    const order = round % 2 === 0 ? ["page", "curl"] : ["curl", "page"];
    for (const name of order) {
      if (name === "curl") times.curl.push(await curlRun(files));
      else {
        const { took, growth } = await pageRun(browser, files);
        times.page.push(took);
        growths.push(growth);
      }
    }
  }
} finally {
  await browser.close();
  dist.close();
}
const throughput = (ms) => (bytes / 1024 / 1024 / (ms / 1000)).toFixed(1);
const pageMs = median(times.page);
const curlMs = median(times.curl);
const heapPeak = Math.max(...growths);
console.log(`shared upload of ${mib(bytes)} MiB in 3 files, ${rounds} rounds (medians, import included)`);
console.log(`page  ${(pageMs / 1000).toFixed(2).padStart(7)} s  ${throughput(pageMs).padStart(7)} MiB/s   runs ${times.page.map((t) => (t / 1000).toFixed(2)).join(" ")}`);
console.log(`curl  ${(curlMs / 1000).toFixed(2).padStart(7)} s  ${throughput(curlMs).padStart(7)} MiB/s   runs ${times.curl.map((t) => (t / 1000).toFixed(2)).join(" ")}`);
// Each round's page and curl runs are neighbours in time, so the median of the
// rounds' own ratios holds up better than the ratio of the medians when the
// machine's load changes during the benchmark.
const ratios = times.page.map((ms, round) => times.curl[round] / ms);
console.log(`throughput ratio page/curl ${median(ratios).toFixed(2)} (median of the rounds; goal at least 0.90); rounds ${ratios.map((r) => r.toFixed(2)).join(" ")}; of the medians ${(curlMs / pageMs).toFixed(2)}`);
console.log(`load average at the end ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
const tenth = statSync(files[0]).size / 10;
console.log(`page JS heap growth, peak over the batch: ${mib(heapPeak)} MiB (goal under ${mib(tenth)} MiB, a tenth of one file); runs ${growths.map(mib).join(" ")}`);
