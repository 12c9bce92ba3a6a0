// Runs the built interface in Debian's Chromium against a real vellomar-server.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";

export const webDir = resolve(import.meta.dirname, "..");
export const buildDir = resolve(process.env.VL_BUILD_DIR ?? join(webDir, "..", "build"));
export const artefacts = join(buildDir, "web-artifacts");
export const pageOrigin = "http://127.0.0.1:5173";

// A server on a crowded machine may take a while to open its store.
const listenTimeoutMillis = 60_000;
export const stepTimeoutMillis = 30_000;

// Resolves like the promise, or fails after the step time with what it waited for.
export function within(promise, what, ms = stepTimeoutMillis) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, fail) => (timer = setTimeout(() => fail(new Error("timed out waiting for " + what)), ms))),
  ]);
}

// A server on a fresh data folder, or on `data` when a test restarts one (the
// folder then stays; the test removes it).
export function startServer(extraEnv = {}, { data: kept } = {}) {
  const data = kept ?? mkdtempSync(join(tmpdir(), "vellomar-web-e2e-"));
  const env = { ...process.env, VELLOMAR_DATA: data, VELLOMAR_ADDR: "127.0.0.1:0", ...extraEnv };
  for (const key of ["VELLOMAR_PUBLIC", "VELLOMAR_SHARED_OWNER", "SSO_PUBLIC_KEY", "VELLOMAR_CATALOG"])
    if (!(key in extraEnv)) delete env[key];
  const child = spawn(process.env.VL_SERVER_BIN ?? join(buildDir, "test-bin", "vellomar-server"), [], {
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((done, fail) => {
    let out = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail(new Error(`no listen line from vellomar-server within ${listenTimeoutMillis / 1000} s`));
    }, listenTimeoutMillis);
    child.on("error", fail);
    child.on("exit", (code) => fail(new Error(`vellomar-server ended with ${code} before its listen line`)));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const line = out.split("\n")[0];
      if (out.includes("\n") && /^http:\/\/127\.0\.0\.1:\d+$/.test(line.trim())) {
        clearTimeout(timer);
        done({
          base: line.trim(),
          data,
          stop() {
            child.kill("SIGTERM");
            if (!kept) rmSync(data, { recursive: true, force: true });
          },
          // Ends the process and waits for it, keeping the data folder.
          halt() {
            return new Promise((done) => {
              if (child.exitCode !== null) return done();
              child.once("exit", () => done());
              child.kill("SIGTERM");
            });
          },
        });
      }
    });
  });
}

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

// Build settings as cmake/settings.list holds them.
export function buildSettings() {
  const values = {};
  for (const line of readFileSync(join(webDir, "..", "cmake", "settings.list"), "utf8").split("\n")) {
    if (!/^[a-z]/.test(line)) continue;
    const [name, value] = line.split("|");
    values[name] = process.env["VL_SETTING_" + name.toUpperCase()] ?? value;
  }
  return values;
}

// The services' embed hosts: the only frames the page may show.
export function embedOrigins() {
  const s = buildSettings();
  return [
    s.soundcloud_widget_host,
    s.spotify_host,
    s.yandex_music_host,
    s.youtube_embed_host,
    "embed." + s.apple_music_host,
  ].map((h) => "https://" + h);
}

// The policy the desktop client sends with every embedded page.
export const contentPolicy = [
  "default-src 'self'",
  "connect-src 'self' http://127.0.0.1:* https:",
  "font-src 'self' data:",
  "img-src 'self' http://127.0.0.1:* blob: data: https:",
  "media-src 'self' http://127.0.0.1:* blob: https:",
  "style-src 'self' 'unsafe-inline'",
  "worker-src 'self' blob:",
  "frame-src " + embedOrigins().join(" "),
  "object-src 'none'",
  "base-uri 'none'",
].join("; ");

// The answer for a path of the page: the file of web/dist, else index.html.
function distAnswer(pathname) {
  const dist = join(webDir, "dist");
  const path = normalize(decodeURIComponent(pathname)).replace(/^(\.\.[/\\])+/, "");
  let file = join(dist, path);
  try {
    if (!file.startsWith(dist) || !statSync(file).isFile()) file = join(dist, "index.html");
  } catch {
    file = join(dist, "index.html");
  }
  return {
    headers: {
      "Content-Type": types[extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": contentPolicy,
      "Cache-Control": "no-store",
    },
    body: readFileSync(file),
  };
}

// web/dist on the development origin that the server admits, answered by the
// browser context itself: nothing listens on the port, so test files and
// checkouts run side by side.
async function serveDist(context) {
  await context.route(pageOrigin + "/**", async (route) => {
    await route.fulfill({ status: 200, ...distAnswer(new URL(route.request().url()).pathname) });
  });
}

// web/dist from a socket on the development origin, for benchmarks that send
// large bodies: a context with routes passes every request of the page through
// the driver, bodies included (an 89 MiB upload then took about 29 s instead of
// 1.5 s). One at a time on the machine; fails when the port is taken.
export function listenDist() {
  const { port, hostname } = new URL(pageOrigin);
  const server = createServer((request, response) => {
    const { headers, body } = distAnswer(new URL(request.url, pageOrigin).pathname);
    response.writeHead(200, headers);
    response.end(body);
  });
  return new Promise((done, fail) => {
    server.once("error", (error) => fail(new Error(`cannot serve the page on ${pageOrigin}: ${error.message}`)));
    server.listen(Number(port), hostname, () => done({ close: () => server.close() }));
  });
}

// `extraArgs` are further Chromium switches (benchmarks ask for precise memory figures).
export async function launchBrowser(extraArgs = []) {
  mkdirSync(artefacts, { recursive: true });
  return chromium.launch({
    executablePath: process.env.VL_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      "--autoplay-policy=no-user-gesture-required",
      "--disable-audio-output",
      // The page comes from the context's own route rather than a socket, so
      // the browser cannot see that it is a loopback page calling loopback.
      "--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests",
      ...extraArgs,
    ],
  });
}

// Local storage entries written only at the context's first load, so a reload
// keeps what the page stored since.
function seededOnce(storage) {
  return {
    "e2e:seeded": "1",
    ...Object.fromEntries(Object.entries(storage).map(([k, v]) => [k, typeof v === "string" ? v : JSON.stringify(v)])),
  };
}

// A stand-in for the shell's injected object: answers `endpoints` with the
// test server and records every command in window.__hostCalls. A test steers
// it through window.__hostAnswers: `update` is the next check's answer,
// `holdInstall` keeps install_update pending until __finishInstall(),
// `autostartError` makes the start-at-log-on switch fail with that text,
// `overlayError` makes `overlay` fail with that text, as before the shell's
// overlay window exists, and `refuse` maps any other command to the text it
// fails with.
function fakeHostScript({ api, catalog, prefs }) {
  if (prefs && localStorage.getItem("e2e:seeded") === null)
    for (const [key, value] of Object.entries(prefs)) localStorage.setItem(key, value);
  window.__hostCalls = [];
  window.__policyViolations = [];
  window.__hostAnswers = { update: null, holdInstall: false, autostartError: "", overlayError: "", refuse: {} };
  document.addEventListener("securitypolicyviolation", (e) =>
    window.__policyViolations.push(e.violatedDirective + " " + e.blockedURI),
  );
  const ok = () => Promise.resolve();
  const autostart = () =>
    window.__hostAnswers.autostartError ? Promise.reject(window.__hostAnswers.autostartError) : Promise.resolve();
  window.__VELLOMAR_HOST__ = {
    invoke(command, args) {
      window.__hostCalls.push({ command, args, at: performance.now() });
      window.__hostRecord?.({ command, args });
      if (window.__hostAnswers.refuse[command]) return Promise.reject(window.__hostAnswers.refuse[command]);
      if (command === "endpoints") return Promise.resolve({ api, catalog });
      if (command === "check_update")
        return Promise.resolve(
          window.__hostAnswers.update ?? { current: "0.3.3", latest: "0.3.3", available: false, url: "", notes: "" },
        );
      if (command === "install_update" && window.__hostAnswers.holdInstall)
        return new Promise((done) => (window.__finishInstall = () => done(null)));
      if (command === "overlay" && window.__hostAnswers.overlayError)
        return Promise.reject(window.__hostAnswers.overlayError);
      return Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => {}),
    window: {
      minimize: ok,
      toggleMaximize: ok,
      hide: ok,
      close: ok,
      isMaximized: () => Promise.resolve(false),
      startDragging: ok,
    },
    autostart: { enable: autostart, disable: autostart, isEnabled: () => Promise.resolve(false) },
  };
}

// A fresh context on the page. `catalog` is the catalogue base the fake shell
// names (by default nothing listens there: artist lists fail fast and are
// ignored); `storage` seeds local storage once per context, before the first
// load. With `clock`, the page's timers run on Playwright's clock: time flows
// as usual and a test jumps ahead (fastForward) instead of waiting. `instrument`
// runs in the page before its own scripts. With `listening`, the page comes
// from listenDist's socket instead of the context's routes.
export async function openPage(
  browser,
  {
    api,
    catalog = "http://127.0.0.1:9/dev",
    shell = true,
    storage,
    contextOptions = {},
    clock = false,
    instrument,
    listening = false,
  } = {},
) {
  // Outside hosts of the tests are fakes with a throw-away certificate.
  const context = await browser.newContext({
    viewport: { width: 1440, height: 890 },
    locale: "ru-RU",
    ignoreHTTPSErrors: true,
    ...contextOptions,
  });
  if (clock) await context.clock.install();
  if (!listening) await serveDist(context);
  // Commands of every load of the page, reloads included.
  const calls = [];
  await context.exposeBinding("__hostRecord", (_, call) => void calls.push(call));
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: pageOrigin });
  if (shell)
    await context.addInitScript(fakeHostScript, { api, catalog, prefs: storage ? seededOnce(storage) : undefined });
  else
    await context.addInitScript(() => {
      window.__policyViolations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.__policyViolations.push(e.violatedDirective + " " + e.blockedURI),
      );
    });
  await context.addInitScript(toastLog);
  if (instrument) await context.addInitScript(instrument);
  context.setDefaultTimeout(stepTimeoutMillis);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("dialog", (dialog) => void dialog.accept());
  await page.goto(pageOrigin + "/");
  return { context, page, errors, calls };
}

// A toast lasts a few seconds, and on a crowded machine one test step can take
// longer than that: every toast the page shows is logged, so a wait for one
// also finds it after it has gone. Each logged toast answers one wait.
function toastLog() {
  window.__toasts = [];
  const logged = new WeakMap();
  new MutationObserver(() => {
    for (const toast of document.querySelectorAll(".toast")) {
      const text = toast.textContent;
      if (logged.get(toast) === text) continue;
      logged.set(toast, text);
      window.__toasts.push({ text, used: false });
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

export async function waitForText(page, selector, text, timeout = stepTimeoutMillis) {
  try {
    await page.waitForFunction(
      ([s, t]) => {
        const log = s === ".toast" ? (window.__toasts ?? []) : [];
        if ([...document.querySelectorAll(s)].some((e) => e.textContent.includes(t))) {
          for (const entry of log) if (entry.text.includes(t)) entry.used = true;
          return true;
        }
        const entry = log.find((e) => !e.used && e.text.includes(t));
        if (entry) entry.used = true;
        return Boolean(entry);
      },
      [selector, text],
      { timeout, polling: 50 },
    );
  } catch {
    const seen = await page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent)).catch(() => []);
    const log =
      selector === ".toast"
        ? await page.evaluate(() => (window.__toasts ?? []).map((e) => e.text)).catch(() => [])
        : [];
    throw new Error(
      `"${text}" never appeared in ${selector}; saw ${JSON.stringify(seen).slice(0, 300)}${log.length ? "; shown before " + JSON.stringify(log).slice(0, 300) : ""}`,
    );
  }
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The account API from the test itself, for what no page does (accounts, listens).
export async function apiCall(api, path, { body, token, method } = {}) {
  const headers = {};
  if (token) headers.Authorization = "Bearer " + token;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const response = await fetch(`${api}/${path}`, {
    method: method ?? (body === undefined ? "GET" : "POST"),
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${path}: ${response.status} ${text.trim()}`);
  return text === "" ? undefined : JSON.parse(text);
}

// Signs in through the password form and passes the artist picker.
export async function enter(page, login, password) {
  await waitForText(page, "h1", "С возвращением!");
  await page.fill("input[name=Login]", login);
  await page.fill("input[name=Password]", password);
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  await waitForText(page, "h1", "С кого начнём?");
  await page.getByRole("button", { name: "Пропустить", exact: true }).click();
  await waitForText(page, ".hero h1", "На твоей");
}

export async function runScenarios(scenarios) {
  let passed = 0;
  let failed = 0;
  // VL_E2E_ONLY=<text> runs only the scenarios whose name holds the text.
  const only = process.env.VL_E2E_ONLY;
  for (const [name, scenario] of scenarios) {
    if (only && !name.includes(only)) continue;
    console.log(`...  ${name}`);
    try {
      await scenario();
      passed += 1;
      console.log(`ok   ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${name}\n     ${error?.stack ?? error}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}

// One browser test file: a watchdog that ends a hung run inside the test's 600 s
// (the player's files took up to 373 s on a machine crowded with busy loops), a
// real server and one browser for all its scenarios; run() goes through them in
// turn, stops both and ends the process with the result.
export async function browserFile({ watchdogMillis = 540_000, serverEnv = {} } = {}) {
  setTimeout(() => {
    console.log(`stopped after ${watchdogMillis / 1000} s`);
    process.exit(1);
  }, watchdogMillis).unref();
  const server = await startServer(serverEnv);
  process.on("exit", () => server.stop());
  const browser = await launchBrowser();
  return {
    browser,
    server,
    api: server.base,
    async run(scenarios) {
      let ok = false;
      try {
        ok = await runScenarios(scenarios);
      } finally {
        await browser.close();
        server.stop();
      }
      process.exit(ok ? 0 : 1);
    },
  };
}

// No content-policy violation and no uncaught error on the page.
export async function settle(page, errors = []) {
  const violations = await page.evaluate(() => window.__policyViolations);
  check(violations.length === 0, "content policy violations: " + violations.join(", "));
  check(errors.length === 0, errors.join("\n"));
}
