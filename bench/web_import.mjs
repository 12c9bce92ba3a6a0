#!/usr/bin/env node
// Importing device files in Debian's Chromium against a real vellomar-server:
// 20 tagged FLAC files of 10 MiB through the interface's import ("Добавить
// файлы" until "Скачанные" lists them), against raw writes of the same File
// objects into the same database in the same page. Rounds alternate; medians
// and ratios printed:
//   throughput  MiB/s of audio stored;
//   heap        the page's JS heap peak above its level before the run
//               (Chromium's precise memory info, sampled every 20 ms).
//
//   node bench/web_import.mjs [--rounds 3]
// Needs a build (scripts/build): build/test-bin/vellomar-server and web/dist.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, openPage, startServer, waitForText } from "../web/e2e/harness.mjs";
import { heapWatchSwitches, startHeapWatch, stopHeapWatch } from "./page_heap.mjs";

const roundsArg = process.argv.indexOf("--rounds");
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 3;
const fileCount = 20;
const fileBytes = 10 * 1024 * 1024;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Noise compresses poorly, so about a minute of 16-bit stereo fills 10 MiB; the
// file carries tags and an embedded picture like a ripped album track.
function makeFiles(folder) {
  const picture = join(folder, "cover.png");
  execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=600x600", "-frames:v", "1", picture]);
  const one = join(folder, "one.flac");
  const seconds = String(3 * Math.ceil(fileBytes / (44100 * 4)));
  execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", `anoisesrc=d=${seconds}:c=white:a=1`, "-i", picture,
    "-map", "0:a", "-map", "1:v", "-ac", "2", "-ar", "44100", "-sample_fmt", "s16", "-c:a", "flac", "-c:v", "copy", "-disposition:v", "attached_pic",
    "-metadata", "TITLE=Bench Song", "-metadata", "ARTIST=Bench Band", "-metadata", "ALBUM=Bench Album", "-fs", String(fileBytes), one]);
  const paths = Array.from({ length: fileCount }, (_, i) => join(folder, `Bench Band - Song ${i}.flac`));
  for (const path of paths) copyFileSync(one, path);
  return paths;
}

// Empties the store between rounds, so every round writes into the same room.
function clearStore(page) {
  return page.evaluate(
    () =>
      new Promise((done, fail) => {
        const open = indexedDB.open("vellomar");
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const clearing = open.result.transaction("audio", "readwrite");
          clearing.objectStore("audio").clear();
          clearing.oncomplete = () => (open.result.close(), done());
          clearing.onerror = () => fail(clearing.error);
        };
      }),
  );
}

async function importRound(page, paths) {
  await page.getByRole("button", { name: "Медиатека", exact: true }).click();
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Добавить файлы", exact: true }).click();
  const dialog = await chooser;
  await startHeapWatch(page);
  const start = Date.now();
  await dialog.setFiles(paths);
  await waitForText(page, ".listHead h1", "Скачанные", 600_000);
  const before = await page.evaluate(() => Number(sessionStorage.getItem("bench:rows") ?? 0));
  await page.waitForFunction((n) => document.querySelectorAll(".page.list .track.row").length >= n, before + paths.length, { timeout: 600_000 });
  const took = Date.now() - start;
  const heap = await stopHeapWatch(page);
  await page.evaluate((n) => sessionStorage.setItem("bench:rows", String(n)), before + paths.length);
  return { took, heap };
}

// The same files written one after another, each in its own transaction.
async function rawRound(page, paths, round) {
  await page.evaluate(() => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.id = "bench-files";
    input.hidden = true;
    document.body.append(input);
  });
  await page.setInputFiles("#bench-files", paths);
  await startHeapWatch(page);
  const took = await page.evaluate(async (round) => {
    const files = [...document.getElementById("bench-files").files];
    const start = performance.now();
    const db = await new Promise((done, fail) => {
      const open = indexedDB.open("vellomar");
      open.onsuccess = () => done(open.result);
      open.onerror = () => fail(open.error);
    });
    for (const [i, file] of files.entries()) {
      await new Promise((done, fail) => {
        const writing = db.transaction("audio", "readwrite");
        writing.objectStore("audio").put(file, `bench:${round}:${i}`);
        writing.oncomplete = done;
        writing.onerror = () => fail(writing.error);
      });
    }
    db.close();
    return performance.now() - start;
  }, round);
  const heap = await stopHeapWatch(page);
  await page.evaluate(() => document.getElementById("bench-files").remove());
  return { took, heap };
}

const folder = mkdtempSync(join(tmpdir(), "vellomar-import-bench-"));
const server = await startServer();
const browser = await launchBrowser(heapWatchSwitches);
try {
  const paths = makeFiles(folder);
  const megabytes = paths.reduce((sum, path) => sum + statSync(path).size, 0) / 1024 / 1024;
  const { page, context } = await openPage(browser, { api: server.base, storage: { "settings:Гость": { started: true, onlineMeta: false, limit: 4 } } });
  await page.getByRole("button", { name: "Продолжить как гость", exact: true }).click();
  await waitForText(page, ".hero h1", "На твоей");
  const mine = { rate: [], heap: [] };
  const raw = { rate: [], heap: [] };
  for (let round = 0; round < rounds; round += 1) {
    const imported = await importRound(page, paths);
    mine.rate.push(megabytes / (imported.took / 1000));
    mine.heap.push(imported.heap);
    await clearStore(page);
    const written = await rawRound(page, paths, round);
    raw.rate.push(megabytes / (written.took / 1000));
    raw.heap.push(written.heap);
    await clearStore(page);
  }
  await context.close();
  const mib = (bytes) => (bytes / 1024 / 1024).toFixed(1);
  console.log(`import of ${fileCount} FLAC files, ${megabytes.toFixed(0)} MiB, ${rounds} rounds (medians; raw writes of the same files in the same page)`);
  console.log(`throughput   import ${median(mine.rate).toFixed(1).padStart(7)} MiB/s   raw ${median(raw.rate).toFixed(1).padStart(7)} MiB/s   ratio ${(median(mine.rate) / median(raw.rate)).toFixed(2)} (goal ≥ 0.5)`);
  console.log(`heap growth  import ${mib(median(mine.heap)).padStart(7)} MiB     raw ${mib(median(raw.heap)).padStart(7)} MiB     ratio ${(median(mine.heap) / Math.max(1, median(raw.heap))).toFixed(2)} (goal ≤ 1.2)`);
} finally {
  await browser.close();
  server.stop();
  rmSync(folder, { recursive: true, force: true });
}
