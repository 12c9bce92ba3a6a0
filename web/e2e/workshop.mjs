// The theme workshop: publishing, installing, trying on and the equaliser cards, against the real server.
import { join } from "node:path";
import { apiCall, artefacts, browserFile, check, enter, openPage, settle, waitForText } from "./harness.mjs";

const password = "correct horse 5";
const pollMillis = 5000;

const button = (page, name) => page.getByRole("button", { name, exact: true });

async function openWorkshop(page) {
  await button(page, "Настройки").click();
  await page.locator(".sections").getByRole("button", { name: "Мастерская", exact: true }).click();
  await page.waitForSelector(".themeGrid");
}

const cardOf = (page, name) =>
  page.locator(".themeCard", { has: page.locator("b", { hasText: new RegExp(`^${name}$`) }) });
const shellBackground = (page) => page.locator(".shell").evaluate((s) => s.style.getPropertyValue("--bg"));

async function choose(page, row, option) {
  await page
    .locator(".settingRow", { has: page.locator("b", { hasText: new RegExp(`^${row}$`) }) })
    .getByRole("button", { name: option, exact: true })
    .click();
}

const { browser, api, run } = await browserFile();

for (const login of ["frank", "grace"]) await apiCall(api, "register", { body: { Login: login, Password: password } });

await run([
  [
    "a guest tries on and installs but cannot publish",
    async () => {
      const { page, context, errors } = await openPage(browser, { api, clock: true });
      await button(page, "Продолжить как гость").click();
      await button(page, "Пропустить").click();
      await openWorkshop(page);
      const names = await page.locator(".themeCard b").allTextContents();
      check(
        JSON.stringify(names) === JSON.stringify(["Состояние", "Под трек", "Neutral", "AMOLED", "Crimson", "Nord"]),
        "built-ins " + JSON.stringify(names),
      );
      await waitForText(page, ".themeCard small", "@Vellomar · 0 скачиваний");

      check((await shellBackground(page)) === "#090909", "the default look is not Neutral");
      await cardOf(page, "Crimson").getByRole("button", { name: "Примерить" }).click();
      check((await shellBackground(page)) === "#180b10", "the try-on did not change the look");
      await page.clock.fastForward(2500);
      await page.waitForFunction(() => document.querySelector(".shell").style.getPropertyValue("--bg") === "#090909");
      check(
        (await page.evaluate(() => localStorage.getItem("settings:Гость"))) === '{"started":true}',
        "the try-on reached the stored prefs",
      );

      await cardOf(page, "Состояние").getByRole("button", { name: "Установить" }).click();
      await waitForText(page, ".toast", "Установлено");
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("settings:Гость")));
      check(stored.palette === 4 && stored.bg === "/art/winter.png", "installed look " + JSON.stringify(stored));

      await button(page, "Опубликовать").click();
      await waitForText(page, ".dialog h2", "Опубликовать палитру");
      await page.fill(".dialog input[name=value]", "Моя");
      await page.locator(".dialog button[type=submit]").click();
      await waitForText(page, ".toast", "Войдите в аккаунт для общения");
      check((await page.locator(".dialog").count()) === 0, "the publish dialog stayed for a guest");

      await choose(page, "Показать", "Эквалайзер");
      check(
        (await page.locator(".themeCard", { hasText: "скачиваний" }).count()) === 0,
        "looks show under the equaliser filter",
      );
      await waitForText(page, ".themeCard small", "+6 / +4 / 0 / 0 / +1 dB");
      await cardOf(page, "Bass Boost").getByRole("button", { name: "Применить" }).click();
      await waitForText(page, ".toast", "Пресет эквалайзера применён");
      check(
        JSON.stringify(JSON.parse(await page.evaluate(() => localStorage.getItem("settings:Гость"))).eq) ===
          "[6,4,0,0,1]",
        "eq not written",
      );
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "a palette published by one account and installed twice by another counts two downloads",
    async () => {
      const f = await openPage(browser, { api, clock: true });
      const g = await openPage(browser, { api, clock: true });
      await enter(f.page, "frank", password);
      await enter(g.page, "grace", password);
      await openWorkshop(f.page);
      await cardOf(f.page, "Crimson").getByRole("button", { name: "Установить" }).click();
      await waitForText(f.page, ".toast", "Установлено");
      await button(f.page, "Опубликовать").click();
      const sent = f.page.waitForRequest((r) => r.url().endsWith("/social") && r.method() === "POST");
      await f.page.fill(".dialog input[name=value]", "Закат #вечер");
      await f.page.locator(".dialog button[type=submit]").click();
      check(
        (await sent).postData() === JSON.stringify({ Kind: "publish", Value: "Закат #вечер", Room: "Crimson" }),
        "publish body",
      );
      await f.page.waitForSelector(".dialog", { state: "detached" });
      await waitForText(f.page, ".themeCard b", "Закат #вечер");

      await openWorkshop(g.page);
      await waitForText(g.page, ".themeCard small", "@frank · 0 скачиваний");
      for (let i = 0; i < 2; i++) {
        const install = g.page.waitForResponse((r) => r.url().endsWith("/social") && r.request().method() === "POST");
        await cardOf(g.page, "Закат #вечер").getByRole("button", { name: "Установить" }).click();
        await install;
        await waitForText(g.page, ".toast", "Установлено");
      }
      await waitForText(g.page, ".themeCard small", "@frank · 2 скачиваний");

      const read = f.page.waitForResponse((r) => r.url().endsWith("/social") && r.request().method() === "GET");
      await f.page.clock.fastForward(pollMillis);
      await read;
      await waitForText(f.page, ".themeCard small", "@frank · 2 скачиваний");
      await g.page.fill("input[type=search]", "#");
      const found = await g.page.locator(".themeCard b").allTextContents();
      check(JSON.stringify(found) === JSON.stringify(["Закат #вечер"]), "search for # found " + JSON.stringify(found));
      await g.page.fill("input[type=search]", "");
      await choose(g.page, "Сначала", "Скачиваемые");
      check(
        (await g.page.locator(".themeCard b").first().textContent()) === "Закат #вечер",
        "the most installed theme is not first",
      );
      await g.page.screenshot({ path: join(artefacts, "workshop.png") });
      for (const who of [f, g]) {
        await settle(who.page, who.errors);
        await who.context.close();
      }
    },
  ],
]);
