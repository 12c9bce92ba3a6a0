#!/usr/bin/env node
// Slider drags on the settings pages in Chromium, with the four picture slots
// filled up to the prefs record's budget and, as the reference, with them empty.
//
// Each slider gets 200 input events, one frame apart, then its release. Counted:
// writes of the prefs record, `overlay` commands and now-playing publications
// (the shell commands of the fan-out); measured: the CPU time of the page's main
// thread, the median of three drags, reference and filled taking turns.
// Goal: one record write and at most one `overlay` per release in both runs, and
// main-thread time within 1.5 x the reference.
//
//   node bench/web_settings.mjs        (after scripts/build; uses web/dist)
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, openPage, waitForText, webDir } from "../web/e2e/harness.mjs";

const events = 200;
const budget = Number(/prefsRecordBudget = ([\d_]+);/.exec(readFileSync(join(webDir, "src/state/look/images.ts"), "utf8"))[1].replaceAll("_", ""));
const sliders = [
  ["Вид", "Непрозрачность"],
  ["Оверлей", "Непрозрачность"],
  ["Оверлей", "Масштаб"],
  ["Оверлей", "Ширина"],
  ["Оверлей", "Высота"],
  ["Плеер", "60 Hz"],
];
const publications = ["playing", "update_tray", "discord_presence"];

// Four data URLs that together bring the record to its budget.
function filledSlots() {
  const each = Math.floor((budget - 2_000) / 4);
  const picture = "data:image/png;base64," + "A".repeat(each - 22);
  return { bg: picture, cover: picture, cursor: picture, knob: picture };
}

function countWrites() {
  window.__recordWrites = 0;
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    if (String(key).startsWith("settings:")) window.__recordWrites += 1;
    return setItem.call(this, key, value);
  };
}

async function drag(page, label) {
  await page.evaluate(
    async ([name, count]) => {
      const input = document.querySelector(`input[type=range][aria-label="${name}"]`);
      const min = Number(input.min);
      const span = Number(input.max) - min;
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
      for (let i = 0; i < count; i += 1) {
        input.value = String(min + ((i * 7) % (span + 1)));
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await frame();
      }
      input.dispatchEvent(new Event("change", { bubbles: true }));
      await frame();
    },
    [label, events],
  );
}

// A guest's settings page in the fake shell, with the given pictures stored.
async function settingsPage(browser, slots) {
  const { page, context } = await openPage(browser, { api: "http://127.0.0.1:9" });
  await page.addInitScript(countWrites);
  await page.reload();
  await waitForText(page, "h1", "С возвращением!");
  await page.evaluate((prefs) => localStorage.setItem("settings:Гость", JSON.stringify(prefs)), { started: true, overlay: 3, trans: true, ...slots });
  await page.getByRole("button", { name: "Продолжить как гость", exact: true }).click();
  await waitForText(page, ".hero h1", "На твоей");
  await page.getByRole("button", { name: "Настройки", exact: true }).click();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const cpuSeconds = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime").value;
  const record = await page.evaluate(() => localStorage.getItem("settings:Гость").length);
  return { page, context, cpuSeconds, record };
}

async function measure({ page, cpuSeconds }, section, label) {
  await page.locator(".sections").getByRole("button", { name: section, exact: true }).click();
  await page.waitForSelector(`input[type=range][aria-label="${label}"]`);
  // Let the 150 ms overlay wait of the section change pass first.
  await page.waitForTimeout(400);
  const before = await page.evaluate(() => [window.__recordWrites, window.__hostCalls.length]);
  const start = await cpuSeconds();
  await drag(page, label);
  const busy = (await cpuSeconds()) - start;
  await page.waitForTimeout(400);
  const [writes, calls] = await page.evaluate(([w, c]) => [window.__recordWrites - w, window.__hostCalls.slice(c).map((x) => x.command)], before);
  return { writes, overlay: calls.filter((c) => c === "overlay").length, published: calls.filter((c) => publications.includes(c)).length, mainMs: busy * 1000 };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rounds = 3;

const browser = await launchBrowser();
let ok = true;
try {
  const reference = await settingsPage(browser, {});
  const filled = await settingsPage(browser, filledSlots());
  console.log(`record: ${filled.record} characters with the four slots filled (budget ${budget}), ${reference.record} without`);
  console.log("slider                     writes  overlay  published  main ms (filled / empty)  ratio");
  for (const [section, label] of sliders) {
    const runs = { filled: [], reference: [] };
    for (let round = 0; round < rounds; round += 1) {
      runs.reference.push(await measure(reference, section, label));
      runs.filled.push(await measure(filled, section, label));
    }
    const [f, r] = [runs.filled, runs.reference].map((list) => ({
      writes: Math.max(...list.map((x) => x.writes)),
      overlay: Math.max(...list.map((x) => x.overlay)),
      published: Math.max(...list.map((x) => x.published)),
      mainMs: median(list.map((x) => x.mainMs)),
    }));
    const ratio = f.mainMs / r.mainMs;
    const good = f.writes === 1 && r.writes === 1 && f.overlay <= 1 && r.overlay <= 1 && ratio <= 1.5;
    ok &&= good;
    console.log(
      `${`${section} · ${label}`.padEnd(26)} ${`${f.writes}/${r.writes}`.padStart(6)}  ${`${f.overlay}/${r.overlay}`.padStart(7)}  ${`${f.published}/${r.published}`.padStart(9)}  ${`${f.mainMs.toFixed(1)} / ${r.mainMs.toFixed(1)}`.padStart(24)}  ${ratio.toFixed(2)}${good ? "" : "  MISSED"}`,
    );
  }
} finally {
  await browser.close();
}
process.exit(ok ? 0 : 1);
