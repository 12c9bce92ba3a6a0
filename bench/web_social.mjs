// Main-thread time of one social poll on the pages that show the feed, with a
// full feed (500 messages, 500 themes, two boards of 50) against an empty one,
// both served by real vellomar-servers in the same run.
//
//     node bench/web_social.mjs [--polls 12]
//
// Needs the built server (build/test-bin) and the built interface (web/dist).
import { request } from "node:http";
import { apiCall, enter, launchBrowser, openPage, startServer, waitForText } from "../web/e2e/harness.mjs";

const polls = Number(process.argv[process.argv.indexOf("--polls") + 1]) || 12;
const password = "benchmark-password";
const pollMillis = 5000;

// Sign-ins are limited per client address: each batch of accounts registers from a loopback address of its own.
function registerFrom(api, source, login) {
  const body = JSON.stringify({ Login: login, Password: password });
  return new Promise((done, fail) => {
    const req = request(`${api}/register`, { method: "POST", localAddress: source, headers: { "Content-Type": "application/json" } }, (res) => {
      let text = "";
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => (res.statusCode === 200 ? done(JSON.parse(text).token) : fail(new Error(`register ${login}: ${res.statusCode} ${text}`))));
    });
    req.on("error", fail);
    req.end(body);
  });
}

async function fill(api) {
  const tokens = [];
  for (let i = 0; i < 50; i++) {
    const token = await registerFrom(api, `127.0.0.${2 + Math.floor(i / 10)}`, `listener${String(i).padStart(2, "0")}`);
    await apiCall(api, "library", { token, method: "PUT", body: { Revision: 0, Artists: [], Likes: [], Albums: [], Tracks: [], Lists: [], Privacy: { stats: 0 } } });
    await apiCall(api, "social", { token, body: { Kind: "listen", Value: String(60 + i * 97), Room: "" } });
    tokens.push(token);
  }
  for (let i = 0; i < 500; i++) {
    const token = tokens[i % tokens.length];
    await apiCall(api, "social", { token, body: { Kind: "message", Value: `Сообщение ${i}: ${"текст ".repeat(i % 12)}`, Room: "" } });
    await apiCall(api, "social", { token, body: { Kind: "publish", Value: `Тема ${i} #${i % 7}`, Room: ["Neutral", "AMOLED", "Crimson", "Nord", "Под трек"][i % 5] } });
  }
}

// Seconds of main-thread work per poll, from the browser's own task counter.
async function measure(page, open) {
  await open();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const taskSeconds = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const samples = [];
  for (let i = 0; i < polls; i++) {
    const read = page.waitForResponse((r) => r.url().endsWith("/social") && r.request().method() === "GET");
    const before = await taskSeconds();
    await page.clock.fastForward(pollMillis);
    await read;
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
    samples.push((await taskSeconds()) - before);
  }
  await cdp.detach();
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)] * 1000;
}

const pages = {
  chat: async (page) => {
    await page.locator("nav button.avatar").click();
    await page.getByRole("button", { name: "Чат", exact: true }).click();
    await waitForText(page, ".chatHead h1", "Общий");
  },
  profile: async (page) => {
    await page.getByRole("button", { name: "Назад", exact: true }).click();
    await waitForText(page, ".friendsHead h2", "Друзья");
  },
  "Мастерская": async (page) => {
    await page.getByRole("button", { name: "Настройки", exact: true }).click();
    await page.locator(".sections").getByRole("button", { name: "Мастерская", exact: true }).click();
    await page.waitForSelector(".themeGrid");
  },
};

const browser = await launchBrowser();
const results = {};
for (const kind of ["full", "empty"]) {
  const server = await startServer();
  try {
    if (kind === "full") await fill(server.base);
    await registerFrom(server.base, "127.0.0.9", "viewer");
    const { page, context } = await openPage(browser, { api: server.base, clock: true });
    await enter(page, "viewer", password);
    for (const [name, open] of Object.entries(pages)) {
      results[name] ??= {};
      results[name][kind] = await measure(page, () => open(page));
    }
    await context.close();
  } finally {
    server.stop();
  }
}
await browser.close();

console.log(`main-thread time per poll, median of ${polls} (ms)`);
for (const [name, r] of Object.entries(results)) {
  console.log(`${name.padEnd(12)} full ${r.full.toFixed(2).padStart(7)}   empty ${r.empty.toFixed(2).padStart(7)}   ratio ${(r.full / r.empty).toFixed(2)}`);
}
