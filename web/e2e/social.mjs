// Friends, listener boards, chat and privacy with three real accounts, each in its own browser context.
import { join } from "node:path";
import { apiCall, artefacts, browserFile, check, enter, openPage, settle, waitForText } from "./harness.mjs";

const password = "correct horse 9";
const pollMillis = 5000;

const button = (page, name) => page.getByRole("button", { name, exact: true });

async function openProfile(page) {
  await page.locator("nav button.avatar").click();
  await waitForText(page, ".friendsHead h2", "Друзья");
}

// The next social poll, at once.
async function poll(page) {
  const read = page.waitForResponse((r) => r.url().endsWith("/social") && r.request().method() === "GET");
  await page.clock.fastForward(pollMillis);
  await read;
}

function socialPost(page) {
  return page.waitForRequest((r) => r.url().endsWith("/social") && r.method() === "POST");
}

async function dialogSubmit(page, title, value) {
  await waitForText(page, ".dialog h2", title);
  await page.fill(".dialog input[name=value]", value);
  await page.locator(".dialog button[type=submit]").click();
}

async function privacyPage(page) {
  await button(page, "Настройки").click();
  await page.locator(".sections").getByRole("button", { name: "Приватность", exact: true }).click();
  await waitForText(page, ".panel h1", "Приватность");
}

function pressedIn(page, label) {
  return page.getByRole("group", { name: label, exact: true }).locator("button[aria-pressed=true]").textContent();
}

async function choosePrivacy(page, api, label, option) {
  const put = page.waitForResponse((r) => r.url() === api + "/library" && r.request().method() === "PUT");
  await page
    .getByRole("group", { name: label, exact: true })
    .getByRole("button", { name: option, exact: true })
    .click();
  const answer = await put;
  check(answer.ok(), "library upload answered " + answer.status());
  return JSON.parse(answer.request().postData()).Privacy;
}

const { browser, api, run } = await browserFile();

const tokens = {};
for (const login of ["alice", "bob", "carol"])
  tokens[login] = (await apiCall(api, "register", { body: { Login: login, Password: password } })).token;
const people = {};

await run([
  [
    "a guest sees the guest texts and sends nothing",
    async () => {
      const { page, context, errors } = await openPage(browser, { api });
      const posted = [];
      page.on("request", (r) => r.url().endsWith("/social") && posted.push(r.method()));
      await button(page, "Продолжить как гость").click();
      await button(page, "Пропустить").click();
      await openProfile(page);
      await waitForText(page, ".identity .title", "@Гость");
      check((await page.textContent("nav button.avatar")).trim() === "Г", "tab bar avatar is not the initial");
      await waitForText(page, ".board", "На устройстве · 0");
      await waitForText(page, ".board", "Войдите для просмотра статистики");
      await button(page, "Пока нет друзей").click();
      await dialogSubmit(page, "Добавить друга", "bob");
      await waitForText(page, ".toast", "Войдите в аккаунт для общения");
      check((await page.locator(".dialog").count()) === 0, "the dialog stayed open for a guest");
      check(posted.length === 0, "a guest reached the feed: " + posted.join(","));
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "a request, accepted within a poll, seen by both; removal asks first",
    async () => {
      for (const login of ["alice", "bob"]) {
        people[login] = await openPage(browser, { api, clock: true });
        await enter(people[login].page, login, password);
        await openProfile(people[login].page);
      }
      const a = people.alice.page;
      const b = people.bob.page;
      await waitForText(a, ".empty.wide", "Пока нет друзей");
      await button(a, "Пока нет друзей").click();
      const sent = socialPost(a);
      await dialogSubmit(a, "Добавить друга", "@Bob");
      check(JSON.parse((await sent).postData()).Kind === "friend", "the dialog did not send a friend request");
      await waitForText(a, ".toast", "Заявка отправлена");

      await poll(b);
      await waitForText(b, ".people .request", "@alice");
      const accept = socialPost(b);
      await b.locator(".people .request").getByRole("button", { name: "Принять", exact: true }).click();
      check((await accept).postData() === JSON.stringify({ Kind: "friend", Value: "alice", Room: "" }), "accept body");
      await b.waitForSelector(".people .request", { state: "detached" });
      await waitForText(b, ".people li", "@alice");
      await poll(a);
      await waitForText(a, ".people li", "@bob");
      await a.screenshot({ path: join(artefacts, "profile-page.png") });

      const question = a.waitForEvent("dialog").then((d) => d.message());
      const unfriend = socialPost(a);
      await a.getByRole("button", { name: "Удалить из друзей", exact: true }).click();
      check((await question) === "Удалить из друзей @bob?", "confirmation: " + (await question));
      check(JSON.parse((await unfriend).postData()).Kind === "unfriend", "unfriend not sent after yes");
      await waitForText(a, ".empty.wide", "Пока нет друзей");
      // Friends again for the pages below.
      await a.getByRole("button", { name: "Добавить друга", exact: true }).click();
      await dialogSubmit(a, "Добавить друга", "bob");
      await waitForText(a, ".toast", "Заявка отправлена");
      await poll(b);
      await b.locator(".people .request").getByRole("button", { name: "Принять", exact: true }).click();
      await poll(a);
      await waitForText(a, ".people li", "@bob");
    },
  ],
  [
    "privacy: defaults shown, a press stores the choice, a closed door refuses requests",
    async () => {
      const c = await openPage(browser, { api });
      await enter(c.page, "carol", password);
      await privacyPage(c.page);
      const defaults = {
        "Онлайн статус": "Друзья",
        "Статистика профиля": "Никто",
        Плейлисты: "Все",
        Любимое: "Никто",
        "Заявки в друзья": "Все",
        "Кто кидает треки в очередь": "Друзья",
        "Слушать с вами": "Спрашивать",
      };
      for (const [label, option] of Object.entries(defaults))
        check((await pressedIn(c.page, label)) === option, `${label} shows ${await pressedIn(c.page, label)}`);
      check(
        (await c.page.locator("[role=switch][aria-label='Тексты и обложки']").getAttribute("aria-checked")) === "true",
        "onlineMeta is not on by default",
      );
      const headings = await c.page.locator(".panel h3").allTextContents();
      check(headings.includes("Очередь и слушать вместе"), "no heading before queue and listen");
      const privacy = await choosePrivacy(c.page, api, "Заявки в друзья", "Никто");
      check(JSON.stringify(privacy) === '{"requests":2}', "stored privacy " + JSON.stringify(privacy));
      await c.page.screenshot({ path: join(artefacts, "privacy-page.png") });
      await c.context.close();

      const a = people.alice.page;
      await a.getByRole("button", { name: "Добавить друга", exact: true }).click();
      await dialogSubmit(a, "Добавить друга", "carol");
      await waitForText(a, ".toast", "Пользователь ограничил заявки");
      check((await a.locator(".dialog").count()) === 1, "a refused request closed the dialog");
      await a.keyboard.press("Escape");
    },
  ],
  [
    "the boards follow each account's statistics choice",
    async () => {
      await apiCall(api, "social", { token: tokens.alice, body: { Kind: "listen", Value: "5400", Room: "" } });
      await apiCall(api, "social", { token: tokens.bob, body: { Kind: "listen", Value: "90", Room: "" } });
      const a = people.alice.page;
      await poll(a);
      await waitForText(a, ".board li", "@alice");
      const row = (await a.locator(".board").first().locator("li").first().textContent()).replace(/\s+/g, " ");
      check(row.includes("1") && row.includes("Прослушиваний · 1") && row.includes("1.5 ч"), "all-time row: " + row);
      check(
        (await a.locator(".board li", { hasText: "@bob" }).count()) === 0,
        "bob shows although his statistics are hidden",
      );

      const b = people.bob.page;
      await privacyPage(b);
      await choosePrivacy(b, api, "Статистика профиля", "Все");
      await poll(a);
      await waitForText(a, ".board li", "@bob");
      const times = await a.locator(".board").first().locator(".time").allTextContents();
      check(JSON.stringify(times) === JSON.stringify(["1.5 ч", "2 мин"]), "board times " + JSON.stringify(times));
      check(
        (await a.locator(".board").nth(1).locator("li", { hasText: "@bob" }).count()) === 1,
        "the monthly board lacks bob",
      );
    },
  ],
  [
    "chat: the general room, a room of one's own, refusals and leaving",
    async () => {
      const a = people.alice.page;
      const b = people.bob.page;
      const injected = "<img src=x onerror=alert(1)>";
      await button(a, "Чат").click();
      await waitForText(a, ".chatHead h1", "Общий");
      await a.fill("input[name=message]", injected);
      await a.keyboard.press("Enter");
      await waitForText(a, ".messages li", injected);
      check((await a.inputValue("input[name=message]")) === "", "the field kept a sent message");
      check((await a.locator(".messages img").count()) === 0, "a message became markup");

      await openProfile(b);
      await button(b, "Чат").click();
      await poll(b);
      await waitForText(b, ".messages li", injected);
      check((await b.locator(".messages li b").first().textContent()) === "alice", "the sender is not in bold");
      await b.fill("input[name=message]", "   ");
      await b.keyboard.press("Enter");
      await waitForText(b, ".toast", "Проверьте длину текста");
      check((await b.inputValue("input[name=message]")) === "   ", "a refused text left the field");

      await a.getByRole("button", { name: "Назад", exact: true }).click();
      await button(a, "Создать комнату").click();
      await dialogSubmit(a, "Создать комнату", "Крыша");
      await waitForText(a, ".chatHead h1", "Крыша");
      check((await a.locator(".messages li").count()) === 0, "the general chat shows inside a room");
      await a.fill("input[name=message]", "в комнате");
      await a.keyboard.press("Enter");
      await waitForText(a, ".messages li", "в комнате");

      await b.getByRole("button", { name: "Назад", exact: true }).click();
      await button(b, "Создать комнату").click();
      await dialogSubmit(b, "Создать комнату", "Крыша");
      await waitForText(b, ".toast", "Выберите другое название");
      check((await b.locator(".dialog").count()) === 1, "a refused room closed the dialog");

      const leave = socialPost(a);
      await button(a, "Покинуть комнату").click();
      check(
        (await leave).postData() === JSON.stringify({ Kind: "leave", Value: "Крыша", Room: "Крыша" }),
        "leave body",
      );
      await waitForText(a, ".friendsHead h2", "Друзья");
      for (const login of ["alice", "bob"]) {
        await settle(people[login].page, people[login].errors);
        await people[login].context.close();
      }
    },
  ],
]);
