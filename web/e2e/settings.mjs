// The settings pages and the look they set, in Chromium against a real server.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { artefacts, browserFile, check, openPage, settle, waitForText, webDir, within } from "./harness.mjs";

const { browser, api, run } = await browserFile();

const sections = [
  "Общее",
  "Вид",
  "Плеер",
  "Мини плеер",
  "Оверлей",
  "Кастом",
  "Мастерская",
  "Интеграции",
  "Хранилище",
  "Прокси",
  "Приватность",
  "Безопасность",
];
const english = [
  "General",
  "Appearance",
  "Player",
  "Mini Player",
  "Overlay",
  "Custom",
  "Workshop",
  "Integrations",
  "Storage",
  "Proxy",
  "Privacy",
  "Security",
];

const button = (page, name) => page.getByRole("button", { name, exact: true });
const shot = (page, name) => page.screenshot({ path: join(artefacts, `settings-${name}.png`) });

async function openSection(page, name) {
  await page.locator(".sections").getByRole("button", { name, exact: true }).click();
  await page.waitForFunction((title) => document.querySelector(".panel h1")?.textContent === title, name, {
    polling: 50,
  });
}

// The guest enters with the given prefs already on the device and opens the settings.
async function enterAsGuest(page, prefs) {
  await waitForText(page, "h1", "С возвращением!");
  await page.evaluate(
    (record) => localStorage.setItem("settings:Гость", JSON.stringify({ started: true, ...record })),
    prefs ?? {},
  );
  await button(page, "Продолжить как гость").click();
  await waitForText(page, ".hero h1", "На твоей");
  await button(page, "Настройки").click();
  await waitForText(page, ".panel h1", "Общее");
}

// A computed colour as [r, g, b, alpha] in 0..255, whichever form the browser writes.
function rgba(css) {
  const srgb = css.match(/^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/);
  if (srgb) return [...srgb.slice(1, 4).map((v) => Math.round(Number(v) * 255)), Number(srgb[4] ?? 1)];
  const rgb = css.match(/^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/);
  if (rgb) return [...rgb.slice(1, 4).map(Number), Number(rgb[4] ?? 1)];
  throw new Error("colour " + css);
}
const panelColour = async (page) =>
  rgba(await page.evaluate(() => getComputedStyle(document.querySelector("main")).backgroundColor));

const budget = Number(
  /prefsRecordBudget = ([\d_]+);/
    .exec(readFileSync(join(webDir, "src/state/look/images.ts"), "utf8"))[1]
    .replaceAll("_", ""),
);

// Fills the origin's store with one more entry as large as it will take; gives
// its size, or with "probe" measures it and takes it out again. A size measured
// before is tried first: every write of megabytes is work the browser process
// queues, and a loaded machine stalled the page behind dozens of them.
function fillStorage([key, measured]) {
  const fits = (n) => {
    try {
      localStorage.setItem(key, "a".repeat(n));
      return true;
    } catch {
      return false;
    }
  };
  if (measured && fits(measured)) return measured;
  let low = 0;
  let high = 1;
  while (fits(high)) [low, high] = [high, high * 2];
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (fits(middle)) low = middle;
    else high = middle;
  }
  fits(low);
  if (key === "probe") localStorage.removeItem(key);
  return low;
}

const variable = (page, name) =>
  page.evaluate((n) => getComputedStyle(document.querySelector(".shell")).getPropertyValue(n).trim(), name);
const storedPrefs = (page, id = "Гость") =>
  page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "{}"), "settings:" + id);
const switchOf = (page, label) => page.locator(`[role=switch][aria-label="${label}"]`);

const scenarios = [
  [
    "every page in both languages and both themes, as a guest in a plain browser",
    async () => {
      const { page, context, errors } = await openPage(browser, { shell: false });
      await enterAsGuest(page);
      for (const theme of ["dark", "light"]) {
        for (const [i, name] of sections.entries()) {
          await openSection(page, name);
          await shot(page, `${String(i + 1).padStart(2, "0")}-${theme}`);
        }
        if (theme === "dark") {
          await openSection(page, "Вид");
          await button(page, "Светлая").click();
          check((await variable(page, "--fg")) === "#101010", "the light theme's text colour");
        }
      }
      await openSection(page, "Общее");
      await page.getByTitle("English", { exact: true }).click();
      await waitForText(page, ".panel h1", "General");
      check(
        JSON.stringify(await page.locator(".sections button.section").allTextContents()) === JSON.stringify(english),
        "English section list",
      );
      for (const name of english) {
        await page.locator(".sections").getByRole("button", { name, exact: true }).click();
        await waitForText(page, ".panel h1", name);
      }
      await page.locator(".sections").getByRole("button", { name: "Appearance", exact: true }).click();
      await waitForText(page, ".settingRow b", "Тема");
      await page.locator(".sections").getByRole("button", { name: "General", exact: true }).click();
      await waitForText(page, ".settingRow b", "App language");
      await waitForText(page, ".settingRow small", "Current version · v0.3.3");
      check(
        await page.getByRole("button", { name: "Check", exact: true }).isDisabled(),
        "the update check works outside the shell",
      );
      await switchOf(page, "Launch at startup").click();
      await waitForText(page, ".toast", "Доступно в приложении для Linux");
      check(!("autostart" in (await storedPrefs(page))), "start at log-on was stored outside the shell");
      await page.locator(".sections").getByRole("button", { name: "Integrations", exact: true }).click();
      check(await switchOf(page, "Discord Rich Presence").isDisabled(), "the presence switch works outside the shell");
      await page.locator(".sections").getByRole("button", { name: "Security", exact: true }).click();
      const change = page.getByRole("button", { name: "Change", exact: true });
      check(
        (await change.count()) === 3 && (await change.evaluateAll((b) => b.every((x) => x.disabled))),
        "a guest can change the account rows",
      );
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the look follows the choices: palette, radius, scale, tab bar, title bar",
    async () => {
      const { page, context, errors } = await openPage(browser, { shell: false });
      await enterAsGuest(page);
      await openSection(page, "Вид");
      await page.locator(".preview", { hasText: "Crimson" }).click();
      check((await variable(page, "--bg")) === "#180b10", "Crimson's background");
      check(
        JSON.stringify(await panelColour(page)) === "[24,11,16,1]",
        "the panel is not Crimson's: " + (await panelColour(page)),
      );
      await page.locator("[data-pref=radius]").getByRole("button", { name: "Нет", exact: true }).click();
      check((await variable(page, "--r")) === "0px", "radius none");
      check(
        (await page.evaluate(() => getComputedStyle(document.querySelector(".panel .group")).borderTopLeftRadius)) ===
          "0px",
        "a group kept its corners",
      );
      const choice = (key, name) => page.locator(`[data-pref=${key}]`).getByRole("button", { name, exact: true });
      await choice("zoom", "125%").click();
      await choice("size", "20").click();
      check(
        (await page.evaluate(() => getComputedStyle(document.querySelector(".shell")).zoom)) === "1.5",
        "zoom 125% with size 20",
      );
      const box = await page.evaluate(() => document.querySelector(".shell").getBoundingClientRect().height);
      check(Math.abs(box - 890) < 2, "the zoomed window is not the viewport's height: " + box);
      await choice("zoom", "100%").click();
      await choice("size", "16 Авто").click();
      await page.locator(".preview", { hasText: "Neutral" }).click();
      for (const [i, edge] of ["Сверху", "Снизу", "Слева", "Справа"].entries()) {
        await page.getByTitle(edge, { exact: true }).first().click();
        await page.waitForSelector(`.shell.pos${i}`);
        await shot(page, `nav-${i}`);
      }
      await page.getByTitle("Слева", { exact: true }).first().click();
      for (const [i, style] of ["Полный", "Круглый", "Плавающий"].entries()) {
        await page.locator(".preview", { hasText: style }).click();
        await page.waitForSelector(`nav.navStyle${i}`);
        await shot(page, `navstyle-${i}`);
      }
      await button(page, "macOS").click();
      await page.waitForSelector(".titlebar.mac");
      // The colours ease in.
      await page.waitForFunction(
        () =>
          getComputedStyle(document.querySelector(".titlebar.mac .icon:last-child")).backgroundColor ===
          "rgb(254, 94, 86)",
        null,
        { polling: 50 },
      );
      const dots = await page.$$eval(".titlebar.mac .icon", (b) =>
        b.map((x) => [
          x.getAttribute("aria-label"),
          getComputedStyle(x).width,
          getComputedStyle(x).backgroundColor,
          x.getBoundingClientRect().left,
        ]),
      );
      check(
        dots.map((d) => d[1]).join() === "14px,14px,14px",
        "mac buttons are not 14 px dots: " + JSON.stringify(dots),
      );
      check(dots[2][3] < dots[1][3] && dots[1][3] < dots[0][3], "close comes first in the mac buttons");
      check(
        dots[0][2] === "rgb(254, 189, 46)" && dots[1][2] === "rgb(49, 189, 72)",
        "the dots' colours: " + JSON.stringify(dots),
      );
      await page.hover(".titlebar.mac");
      await shot(page, "mac-buttons");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the system theme follows the emulated scheme, and nothing animates under reduced motion",
    async () => {
      const { page, context, errors } = await openPage(browser, {
        shell: false,
        contextOptions: { colorScheme: "light", reducedMotion: "reduce" },
      });
      await enterAsGuest(page, { theme: 2 });
      check((await variable(page, "--fg")) === "#101010", "a light system gives the light theme");
      await page.emulateMedia({ colorScheme: "dark" });
      await page.waitForFunction(
        () => getComputedStyle(document.querySelector(".shell")).getPropertyValue("--fg").trim() === "#fafafa",
        null,
        { polling: 50 },
      );
      // What may move is read from the computed styles, not caught mid-flight.
      const moving = () =>
        page.evaluate(
          () =>
            [...document.querySelectorAll("*")].filter((e) => {
              const style = getComputedStyle(e);
              return (
                style.animationName !== "none" || style.transitionDuration.split(",").some((d) => parseFloat(d) > 0)
              );
            }).length,
        );
      await switchOf(page, "Автообновление").click();
      check(
        (await page.evaluate(() => document.getAnimations().length)) === 0,
        "an animation runs under reduced motion",
      );
      check((await moving()) === 0, "an element still animates or has a transition under reduced motion");
      await page.emulateMedia({ reducedMotion: "no-preference" });
      check((await moving()) > 0, "nothing would animate anyway, so the checks above prove nothing");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the player views' pref classes: the cover behind the window, the mini player, the deck and the queue",
    async () => {
      const { page, context, errors } = await openPage(browser, { shell: false });
      const art =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
      const queue = [
        { ID: "wc:1", Title: "First", Artist: "Band", Album: "", art },
        { ID: "wc:2", Title: "Second", Artist: "Band", Album: "" },
      ];
      await enterAsGuest(page, { palette: 0, lastQueue: queue, mini: 0, edge: 0, fill: 1, progress: 0 });
      // "Под трек" with a track: its cover behind the window, the panel as glass.
      check((await variable(page, "--bgimg")) === `url("${art}")`, "the track's cover is not the background");
      check((await variable(page, "--glass")) === "84%", "the panel is not glass over the cover");

      const mini = (pseudo, names) =>
        page.evaluate(
          ([p, n]) => {
            const style = getComputedStyle(document.querySelector(".mini"), p);
            return n.map((name) => style.getPropertyValue(name)).join(" ");
          },
          [pseudo, names],
        );
      check(
        (await mini(null, ["max-width", "top"])) === "400px 24px",
        "mini0 at the top: " + (await mini(null, ["max-width", "top"])),
      );
      check(
        (await mini("::before", ["filter", "opacity"])) === "blur(15px) 0.35",
        "fill1: " + (await mini("::before", ["filter", "opacity"])),
      );
      check((await mini("::after", ["height"])) === "3px", "progress0: " + (await mini("::after", ["height"])));
      await openSection(page, "Мини плеер");
      await page.locator("[data-pref=mini] .preview").nth(1).click();
      await page.locator("[data-pref=edge]").getByRole("button", { name: "Справа", exact: true }).click();
      await page.locator("[data-pref=fill] .preview").nth(2).click();
      await page.waitForFunction(() => document.querySelector(".mini").classList.contains("fill2"), null, {
        polling: 50,
      });
      check(
        (await mini(null, ["max-width", "right"])) === "490px 25px",
        "mini1 at the right: " + (await mini(null, ["max-width", "right"])),
      );
      check(
        (await mini("::before", ["filter", "opacity"])) === "blur(60px) saturate(2) 0.75",
        "fill2: " + (await mini("::before", ["filter", "opacity"])),
      );

      // The deck: "Пластинка" with its disc, then "Большой" at 60 %; expanded queue rows.
      await openSection(page, "Плеер");
      await page.locator("[data-pref=player]").getByRole("button", { name: "Пластинка", exact: true }).click();
      await page.locator("[data-pref=queueView] .preview").nth(1).click();
      await page.locator("nav").getByRole("button", { name: "Плеер", exact: true }).click();
      await page.waitForSelector(".deck.style1 .liveCover .cover");
      const disc = await page.evaluate(() => {
        const sleeve = document.querySelector(".deck.style1 .sleeve");
        const after = getComputedStyle(sleeve, "::after");
        return [
          parseFloat(after.width) / sleeve.getBoundingClientRect().width,
          after.backgroundColor,
          getComputedStyle(document.querySelector(".liveCover .cover")).borderRadius,
        ];
      });
      check(
        Math.abs(disc[0] - 0.16) < 0.01 && disc[1] === "rgb(17, 17, 17)" && disc[2] === "50%",
        "the record's disc: " + disc,
      );
      check(
        (await page.evaluate(() => getComputedStyle(document.querySelector(".queue.expanded .row")).paddingTop)) ===
          "15px",
        "expanded queue rows",
      );
      await button(page, "Настройки").click();
      await openSection(page, "Плеер");
      await page.locator("[data-pref=player]").getByRole("button", { name: "Большой", exact: true }).click();
      await page.locator("nav").getByRole("button", { name: "Плеер", exact: true }).click();
      await page.waitForSelector(".deck.style2");
      const share = await page.evaluate(
        () =>
          document.querySelector(".deck.style2").getBoundingClientRect().width /
          document.querySelector(".player").getBoundingClientRect().width,
      );
      check(Math.abs(share - 0.6) < 0.01, "the large deck's share of the player: " + share);
      await shot(page, "player-large");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the storage page's amounts and the picture slots",
    async () => {
      const { page, context, errors } = await openPage(browser, { shell: false });
      const mib = 1024 * 1024;
      await enterAsGuest(page, { cacheIndex: { "vl:1": 2 * mib, "wc:2": mib, "local:3": 2 * mib } });
      await openSection(page, "Хранилище");
      check((await page.textContent(".ring")) === "5.0МБиз 2 ГБ", "ring: " + (await page.textContent(".ring")));
      await waitForText(page, ".tick", "3.0 МБ");
      await button(page, "Очистить 3.0 МБ").waitFor();
      await page.getByRole("checkbox", { name: /Локальные копии/ }).click();
      await button(page, "Очистить 5.0 МБ").waitFor();

      await openSection(page, "Кастом");
      await waitForText(page, ".files", "Файлов пока нет");
      const chooser = page.waitForEvent("filechooser");
      await button(page, "Файл").click();
      await (await chooser).setFiles(join(webDir, "public", "art", "m0.png"));
      await waitForText(page, ".toast", "Сохранено");
      await waitForText(page, ".chips button", "Убрать · Фон");
      check(
        (await variable(page, "--bgimg")).startsWith('url("data:image/png;base64,iVBOR'),
        "the picture is not the background",
      );
      check((await variable(page, "--glass")) === "84%", "the panel is not glass over the picture");
      check(
        JSON.stringify(await panelColour(page)) === "[9,9,9,0.84]",
        "the panel does not let the picture through: " + (await panelColour(page)),
      );

      await button(page, "Ссылка").click();
      await waitForText(page, ".dialog h2", "Ссылка на фон");
      await page.fill(".dialog input[name=value]", "http://127.0.0.1:9/plain.png");
      await page.locator(".dialog button[type=submit]").click();
      await waitForText(page, ".toast", "Введите HTTPS-ссылку");
      check((await page.locator(".dialog").count()) === 1, "the dialog closed on a plain-http link");
      const link = `https://127.0.0.1:9/a"b\\c)d.png`;
      await page.fill(".dialog input[name=value]", link);
      await page.locator(".dialog button[type=submit]").click();
      await page.waitForSelector(".dialog", { state: "detached" });
      const image = await page.evaluate(() => getComputedStyle(document.querySelector(".shell")).backgroundImage);
      // The address arrives whole: the quote escaped, the backslash read as a path step.
      check(image === `url("https://127.0.0.1:9/a%22b/c)d.png"), none`, "the link left its url(): " + image);
      // Nothing answers there: the plain base colour stays.
      check(
        (await page.evaluate(() => getComputedStyle(document.querySelector(".shell")).backgroundColor)) ===
          "rgb(6, 6, 6)",
        "the base colour is gone",
      );

      // This engine counts UTF-16 units, never more than the record's UTF-8 bytes.
      const quota = await page.evaluate(fillStorage, ["probe"]);
      check(budget <= 0.6 * quota, `the prefs record's budget ${budget} is not well inside this engine's ${quota}`);
      // A full store: the picture and a switch are refused, nothing else changes.
      const before = await storedPrefs(page);
      await page.evaluate(fillStorage, ["filler", quota]);
      await openSection(page, "Кастом");
      const full = page.waitForEvent("filechooser");
      await page.getByRole("button", { name: "Обложка", exact: true }).click();
      await (await full).setFiles(join(webDir, "public", "art", "m0.png"));
      await waitForText(page, ".toast", "Недостаточно места для картинки");
      await openSection(page, "Общее");
      await switchOf(page, "Сворачивать в трей").click();
      await waitForText(page, ".toast", "quota");
      check(
        (await switchOf(page, "Сворачивать в трей").getAttribute("aria-checked")) === "true",
        "a refused switch shows the new state",
      );
      await page.evaluate(() => localStorage.removeItem("filler"));
      check(JSON.stringify(await storedPrefs(page)) === JSON.stringify(before), "a refused write changed the record");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "a signed-in account in the shell: start at log-on, update, overlay, OBS, security rows",
    async () => {
      const { page, context, errors, calls } = await openPage(browser, { api });
      await waitForText(page, "h1", "С возвращением!");
      await button(page, "Создать").click();
      await page.fill("input[name=Login]", "e2e.carol");
      await page.fill("input[name=Password]", "correct horse 3");
      await button(page, "Создать").click();
      await waitForText(page, ".dialog h2", "Код восстановления");
      await button(page, "Готово").click();
      await button(page, "Пропустить").click();
      await button(page, "Настройки").click();
      const id = await page.evaluate(() =>
        Object.keys(localStorage)
          .find((k) => k.startsWith("settings:"))
          .slice("settings:".length),
      );

      await switchOf(page, "Автозапуск").click();
      await page.waitForFunction(
        () => document.querySelector('[aria-label="Автозапуск"]').getAttribute("aria-checked") === "true",
        null,
        { polling: 50 },
      );
      check((await storedPrefs(page, id)).autostart === true, "start at log-on was not stored");
      await page.evaluate(() => (window.__hostAnswers.autostartError = "Нет доступа к автозапуску"));
      await switchOf(page, "Автозапуск").click();
      await waitForText(page, ".toast", "Нет доступа к автозапуску");
      check(
        (await switchOf(page, "Автозапуск").getAttribute("aria-checked")) === "true" &&
          (await storedPrefs(page, id)).autostart === true,
        "a failed switch changed the pref",
      );

      // The automatic check a few seconds after sign-in goes first: landing between the answer and the press,
      // it turned "Проверить" into "Обновить" under the test's click, which then started the install.
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.command === "check_update"), null, {
        polling: 50,
      });
      await page.evaluate(() => {
        window.__hostAnswers.update = {
          current: "0.3.3",
          latest: "1.2.3",
          available: true,
          url: "https://127.0.0.1:9/u.exe",
          notes: "notes",
        };
        window.__hostAnswers.holdInstall = true;
      });
      await button(page, "Проверить").click();
      await waitForText(page, ".settingRow small", "Доступна версия v1.2.3 · notes");
      await button(page, "Обновить").click();
      await button(page, "Загрузка…").waitFor();
      check(await button(page, "Загрузка…").isDisabled(), "the update button works while installing");
      await page.evaluate(() => window.__finishInstall());

      await openSection(page, "Оверлей");
      await page.locator(".preview", { hasText: "Карточка" }).click();
      await page.waitForFunction(
        () => window.__hostCalls.some((c) => c.command === "overlay" && c.args.enabled),
        null,
        { polling: 50 },
      );
      const before = calls.filter((c) => c.command === "overlay").length;
      await page.evaluate(() => {
        const input = document.querySelector('input[aria-label="Масштаб"]');
        for (const value of [110, 125, 140]) {
          input.value = String(value);
          input.dispatchEvent(new Event("input", { bubbles: true }));
          input.dispatchEvent(new Event("change", { bubbles: true }));
        }
      });
      await page.waitForFunction(
        (n) => window.__hostCalls.filter((c) => c.command === "overlay").length > n,
        before - 0,
        { polling: 50 },
      );
      await page.waitForTimeout(400);
      const sent = calls.filter((c) => c.command === "overlay").slice(before);
      check(sent.length === 1, "quick scale changes sent " + sent.length + " overlay commands");
      check(
        JSON.stringify(sent[0].args) === JSON.stringify({ enabled: true, width: 476, height: 81.2, position: 2 }),
        "overlay: " + JSON.stringify(sent[0].args),
      );

      await openSection(page, "Интеграции");
      check(
        !(await switchOf(page, "Discord Rich Presence").isDisabled()),
        "the presence switch is disabled in the shell",
      );
      await switchOf(page, "Discord Rich Presence").click();
      await page.waitForFunction(
        () => document.querySelector('[aria-label="Discord Rich Presence"]').getAttribute("aria-checked") === "false",
        null,
        { polling: 50 },
      );
      await button(page, "Создать").click();
      await waitForText(page, ".toast", "Ссылка на источник OBS скопирована");
      const copied = await within(
        page.evaluate(() => navigator.clipboard.readText()),
        "the clipboard",
      );
      check(copied === "http://127.0.0.1:9/dev/obs", "clipboard: " + copied);
      check((await page.inputValue(".obsSource input")) === copied, "the address field");
      await button(page, "Отключить").click();
      await button(page, "Создать").waitFor();
      check((await storedPrefs(page, id)).obs === false, "OBS stayed on");

      await openSection(page, "Безопасность");
      const change = page.getByRole("button", { name: "Изменить", exact: true });
      check(await change.evaluateAll((b) => b.every((x) => !x.disabled)), "a password account cannot change its rows");
      await waitForText(page, ".settingRow small", "Не указана");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "an account of an outside provider keeps only its username to change",
    async () => {
      const { page, context, errors } = await openPage(browser, { api });
      // The real server's answer, as a Discord sign-in would carry it.
      await page.route(api + "/login", async (route) => {
        const response = await route.fetch();
        if (!response.ok()) return route.fulfill({ response });
        await route.fulfill({ response, json: { ...(await response.json()), provider: "discord", external: true } });
      });
      await waitForText(page, "h1", "С возвращением!");
      await page.fill("input[name=Login]", "e2e.carol");
      await page.fill("input[name=Password]", "correct horse 3");
      await button(page, "Войти").click();
      await button(page, "Настройки").click();
      await openSection(page, "Безопасность");
      const disabled = await page
        .getByRole("button", { name: "Изменить", exact: true })
        .evaluateAll((b) => b.map((x) => x.disabled));
      check(
        JSON.stringify(disabled) === "[false,true,true]",
        "rows of a provider account: " + JSON.stringify(disabled),
      );
      await page.locator(".settingRow", { hasText: "Discord" }).filter({ hasText: "Текущий аккаунт" }).waitFor();
      await settle(page, errors);
      await context.close();
    },
  ],
];

await run(scenarios);
