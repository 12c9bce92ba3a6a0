import { artefacts, browserFile, check, openPage, settle, waitForText, within } from "./harness.mjs";
import { join } from "node:path";

const stale = "Медиатека изменилась на другом устройстве. Обновите её.";

const { browser, api, run } = await browserFile();

const button = (page, name) => page.getByRole("button", { name, exact: true });

async function fillForm(page, login, password) {
  await page.fill("input[name=Login]", login);
  await page.fill("input[name=Password]", password);
}

function libraryPut(page) {
  return page.waitForResponse((r) => r.url() === api + "/library" && r.request().method() === "PUT");
}

async function register(page, login, password) {
  await waitForText(page, "h1", "С возвращением!");
  await button(page, "Создать").click();
  await waitForText(page, "h1", "Создать аккаунт");
  await fillForm(page, login, password);
  await button(page, "Создать").click();
  await waitForText(page, ".dialog h2", "Код восстановления");
}

async function signIn(page, login, password) {
  await waitForText(page, "h1", "С возвращением!");
  await fillForm(page, login, password);
  await button(page, "Войти").click();
}

async function newPlaylist(page, name) {
  await page.getByRole("button", { name: /^(Медиатека|Library)$/ }).click();
  await page
    .getByRole("button", { name: /^(Создать плейлист|Create playlist)$/ })
    .first()
    .click();
  await waitForText(page, ".dialog h2", "Новый плейлист");
  await page.fill(".dialog input[name=value]", name);
  const put = libraryPut(page);
  await page.locator(".dialog button[type=submit]").click();
  return put;
}

const alice = { login: "e2e.alice", password: "correct horse 1" };

const scenarios = [
  [
    "the sign-in page before anyone enters",
    async () => {
      const { page, context, errors } = await openPage(browser, { api });
      await waitForText(page, "h1", "С возвращением!");
      check((await page.locator("nav").count()) === 0, "the tab bar shows on the sign-in page");
      await page.waitForFunction(() => window.__hostCalls.some((c) => c.command === "overlay"), null, { polling: 50 });
      const calls = await page.evaluate(() => window.__hostCalls);
      const overlay = calls.find((c) => c.command === "overlay");
      check(
        JSON.stringify(overlay.args) === JSON.stringify({ enabled: false, width: 340, height: 58, position: 2 }),
        "first overlay: " + JSON.stringify(overlay.args),
      );
      check(overlay.at - calls[0].at >= 140, "overlay went out before the 150 ms wait");
      check(calls[0].command === "endpoints", "endpoints is not asked first");
      await page.screenshot({ path: join(artefacts, "sign-in.png") });
      await fillForm(page, "e2e.nobody", "wrong password");
      await button(page, "Войти").click();
      await waitForText(page, ".alert[role=alert]", "Проверьте логин и пароль");
      check((await page.inputValue("input[name=Login]")) === "e2e.nobody", "the form lost its input");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "register, recovery code, picker, a library change that survives sign-out and sign-in",
    async () => {
      const { page, context, errors, calls } = await openPage(browser, { api });
      await register(page, alice.login, alice.password);
      const code = await page.textContent(".dialog code");
      check(/^[0-9a-f]{48}$/.test(code), "recovery code: " + code);
      await page.mouse.click(8, 450);
      check((await page.locator(".dialog").count()) === 1, "a press beside the recovery dialog closed it");
      await button(page, "Скопировать").click();
      await waitForText(page, ".toast", "Скопировано");
      const copied = await within(
        page.evaluate(() => navigator.clipboard.readText()),
        "the clipboard",
      );
      check(copied === code, "clipboard does not hold the code");
      check((await page.locator(".dialog").count()) === 0, "the recovery dialog stayed after copying");

      await waitForText(page, "h1", "С кого начнём?");
      check((await page.locator(".artists button").count()) === 42, "the picker does not show 42 names");
      await waitForText(page, "button", "Показать ещё (47)");
      const names = await page.locator(".artists button b").allTextContents();
      let put = libraryPut(page);
      await page.locator(".artists button").nth(0).click();
      check((await (await put).text()).trim() === "1", "first pick did not answer revision 1");
      put = libraryPut(page);
      await page.locator(".artists button").nth(1).click();
      const second = await put;
      check(JSON.parse(second.request().postData()).Revision === 1, "second upload did not carry revision 1");
      check((await second.text()).trim() === "2", "second pick did not answer revision 2");
      await button(page, "Продолжить · 2").click();
      await waitForText(page, ".hero p", `${names[0]} · ${names[1]}`);
      await waitForText(page, ".mixes", "Моя волна");
      await page.waitForSelector(".toast", { state: "detached" });
      await page.screenshot({ path: join(artefacts, "home.png") });

      const created = await newPlaylist(page, "Дорога");
      check(created.status() === 200 && (await created.text()).trim() === "3", "playlist upload: " + created.status());
      await waitForText(page, ".tile b", "Дорога");

      await page.getByRole("button", { name: "Настройки", exact: true }).click();
      await page.locator(".sections").getByRole("button", { name: "Выйти", exact: true }).click();
      await waitForText(page, ".dialog p", "Завершить сеанс на этом устройстве?");
      const logout = page.waitForRequest((r) => r.url() === api + "/logout");
      await page.locator(".dialog button[type=submit]").click();
      const request = await logout;
      check(request.postData() === "{}", "logout body: " + request.postData());
      check(/^Bearer [0-9a-f]{48}$/.test(request.headers()["authorization"] ?? ""), "logout without the bearer token");
      await waitForText(page, "h1", "С возвращением!");
      const tail = calls.slice(-2).map((c) => JSON.stringify([c.command, c.args]));
      check(
        calls.some((c) => c.command === "music_transport" && JSON.stringify(c.args) === '{"session":""}') &&
          calls.some(
            (c) =>
              c.command === "overlay" &&
              JSON.stringify(c.args) === '{"enabled":false,"width":300,"height":60,"position":2}',
          ),
        "sign-out commands: " + tail.join(" "),
      );

      await signIn(page, alice.login, alice.password);
      await waitForText(page, ".hero p", names[0]);
      await page.getByRole("button", { name: "Медиатека", exact: true }).click();
      await waitForText(page, ".tile b", "Дорога");

      await page.getByRole("button", { name: "Настройки", exact: true }).click();
      await page.getByTitle("English", { exact: true }).click();
      await page.waitForSelector('nav button[aria-label="Home"]');
      for (const label of ["Home", "Player", "Search", "Library", "Settings", "Profile"]) {
        check((await page.locator(`nav [aria-label="${label}"]`).count()) === 1, "no English tab " + label);
      }
      await waitForText(page, ".panel h1", "General");
      await waitForText(page, ".settingRow b", "App language");
      await page.locator(".sections").getByRole("button", { name: "Sign out", exact: true }).click();
      await waitForText(page, ".dialog h2", "Sign out");
      await waitForText(page, ".dialog p", "Завершить сеанс на этом устройстве?");
      await page.keyboard.press("Escape");
      await page.getByTitle("Русский", { exact: true }).click();
      await page.waitForSelector('nav button[aria-label="Главная"]');
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "a taken login is refused under the form",
    async () => {
      const { page, context } = await openPage(browser, { api });
      await waitForText(page, "h1", "С возвращением!");
      await button(page, "Создать").click();
      await fillForm(page, alice.login, "another password");
      await button(page, "Создать").click();
      await waitForText(page, ".alert[role=alert]", "Логин занят");
      await context.close();
    },
  ],
  [
    "a stale revision is refused and resolved by taking the server's library",
    async () => {
      const a = await openPage(browser, { api });
      await register(a.page, "e2e.bob", "correct horse 2");
      await button(a.page, "Готово").click();
      await waitForText(a.page, "h1", "С кого начнём?");
      await button(a.page, "Пропустить").click();
      await waitForText(a.page, ".hero h1", "На твоей");

      const b = await openPage(browser, { api });
      await signIn(b.page, "e2e.bob", "correct horse 2");
      await waitForText(b.page, "h1", "С кого начнём?");
      await button(b.page, "Пропустить").click();
      await waitForText(b.page, ".hero h1", "На твоей");

      const first = await newPlaylist(a.page, "From A");
      check((await first.text()).trim() === "1", "A's upload did not answer 1");

      const refused = await newPlaylist(b.page, "From B");
      check(refused.status() === 409, "B's stale upload answered " + refused.status());
      await waitForText(b.page, ".toast", stale);

      const question = within(
        new Promise((done) => b.page.once("dialog", (d) => done(d.message()))),
        "the confirmation question",
      );
      const pulled = b.page.waitForResponse((r) => r.url() === api + "/library" && r.request().method() === "GET");
      await b.page.getByRole("button", { name: "Обновить", exact: true }).click();
      check(
        (await question) === "Заменить несохранённые изменения версией с сервера?",
        "no confirmation before replacing",
      );
      await pulled;
      await waitForText(b.page, ".toast", "Медиатека обновлена");
      await waitForText(b.page, ".tile b", "From A");
      check(
        (await b.page.locator(".tile b", { hasText: "From B" }).count()) === 0,
        "B's refused playlist is still shown",
      );

      const again = await newPlaylist(b.page, "From B");
      check(
        JSON.parse(again.request().postData()).Revision === 1 && (await again.text()).trim() === "2",
        "B's retry was not accepted at revision 1",
      );
      await a.context.close();
      await b.context.close();
    },
  ],
  [
    "guest entry in a plain browser",
    async () => {
      const { page, context, errors } = await openPage(browser, { shell: false });
      await waitForText(page, "h1", "С возвращением!");
      await button(page, "Продолжить как гость").click();
      await waitForText(page, "h1", "С кого начнём?");
      await button(page, "Пропустить").click();
      await waitForText(page, ".hero h1", "На твоей");
      const stored = await page.evaluate(() => localStorage.getItem("settings:Гость"));
      check(stored === '{"started":true}', "guest prefs: " + stored);
      await page.reload();
      await waitForText(page, "h1", "С возвращением!");
      await button(page, "Продолжить как гость").click();
      await waitForText(page, ".hero h1", "На твоей");
      await page.getByRole("button", { name: "Медиатека", exact: true }).click();
      await page.getByRole("button", { name: "Обновить", exact: true }).click();
      await waitForText(page, ".toast", "Гостевая медиатека хранится на этом устройстве");
      await settle(page, errors);
      await context.close();
    },
  ],
];

await run(scenarios);
