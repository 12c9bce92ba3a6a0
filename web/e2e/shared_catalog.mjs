// The shared catalogue tab and the proxy settings in Chromium against real
// servers: the owner uploads through the page and removes, a friend lists and
// plays through tickets, and the proxy modes reach the fake shell.
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { artefacts, browserFile, check, openPage, settle, waitForText } from "./harness.mjs";
import { catalogueFiles, mediaFixtures, startSharedServer } from "./support/fixtures.mjs";
import { button, playHeld, prefsOf, signInWithPassword } from "./support/player_steps.mjs";

const { catalog, media } = mediaFixtures();
const { browser, api, run } = await browserFile({ serverEnv: { VELLOMAR_CATALOG: catalog } });
const shared = await startSharedServer({ VELLOMAR_CATALOG: catalog });
process.on("exit", () => shared.stop());

// The files the owner picks: a FLAC and a WAV named "Performer - Title", and a
// file that calls itself FLAC but is not one.
const picks = mkdtempSync(join(tmpdir(), "vellomar-shared-picks-"));
process.on("exit", () => rmSync(picks, { recursive: true, force: true }));
const flacFile = join(picks, "Owner Band - Shared Tune.flac");
const wavFile = join(picks, "Mira Sol - Paper Lanterns.wav");
const brokenFile = join(picks, "Broken Band - Not Really.flac");
copyFileSync(join(media, "upload.flac"), flacFile);
copyFileSync(
  join(
    catalog,
    Object.keys(catalogueFiles).find((name) => name.endsWith(".wav")),
  ),
  wavFile,
);
writeFileSync(brokenFile, Buffer.concat([Buffer.from("fLaC"), Buffer.alloc(60, 7)]));

const row = (page, title) => page.locator(".sharedLibrary .track.row", { hasText: title });

async function enterShared(page, login) {
  await signInWithPassword(page, shared.api, login, shared.password);
  await button(page, "Медиатека").click();
  await button(page, "Общий каталог").click();
  await waitForText(page, ".sharedLibrary h2", "Общий каталог");
  await page.waitForSelector(".sharedLibrary .icon:not(.loading)");
}

function memberPage(who) {
  return openPage(browser, {
    api: shared.api,
    catalog: "http://127.0.0.1:9/dev",
    storage: { ["settings:" + who.storageID]: { started: true, onlineMeta: false } },
  });
}

async function upload(page, files) {
  const chooser = page.waitForEvent("filechooser");
  await button(page, "Загрузить треки").click();
  await (await chooser).setFiles(files);
}

const scenarios = [
  [
    "the owner uploads a FLAC kept whole and a WAV made MP3; a refused file is told whole and the rest still goes",
    async () => {
      const { page, context, errors } = await memberPage(shared.owner);
      await enterShared(page, shared.owner.login);
      await waitForText(page, ".sharedLibrary .emptyNote", "В каталоге пока нет треков");
      await waitForText(page, ".sharedHead small", "Записей · 0\u3000 0 мин\u3000 0 FLAC");

      const sent = [];
      page.on(
        "request",
        (r) =>
          r.url().includes("shared=upload") && sent.push({ url: r.url(), type: r.headers()["content-type"] ?? "" }),
      );
      await upload(page, [flacFile, wavFile]);
      await waitForText(page, ".sharedLibrary .status", "Загрузка · 1 / 2 · Owner Band - Shared Tune.flac");
      await waitForText(page, ".toast", "Каталог обновлён");
      check((await page.locator(".sharedLibrary .status").count()) === 0, "the progress line stayed");
      check(
        JSON.stringify(sent.map((r) => r.url.slice(shared.api.length))) ===
          JSON.stringify([
            "/catalog?shared=upload&title=Shared+Tune&artist=Owner+Band&album=",
            "/catalog?shared=upload&title=Paper+Lanterns&artist=Mira+Sol&album=",
          ]),
        "upload requests " + JSON.stringify(sent),
      );
      const flacBadge = row(page, "Shared Tune").locator(".codec");
      check(
        (await flacBadge.textContent()) === "FLAC" &&
          (await flacBadge.getAttribute("title")) === "FLAC · 16 бит · 44.1 кГц",
        "FLAC badge " + (await flacBadge.getAttribute("title")),
      );
      const mp3Badge = row(page, "Paper Lanterns").locator(".codec");
      check(
        (await mp3Badge.textContent()) === "MP3" && (await mp3Badge.getAttribute("title")) === "MP3 · 128 кбит/с",
        "MP3 badge " + (await mp3Badge.getAttribute("title")),
      );
      check((await row(page, "Shared Tune").locator(".rowLabel").textContent()) === "0:03", "the entry's length label");
      await waitForText(page, ".sharedHead small", "Записей · 2\u3000 0 мин\u3000 1 FLAC");

      await upload(page, [brokenFile, flacFile]);
      await waitForText(
        page,
        ".toast",
        "Не загружено · 1 · Broken Band - Not Really.flac · Файл FLAC повреждён или недоступен",
      );
      check(
        (await page.locator(".sharedLibrary .track.row").count()) === 2,
        "a refused or repeated upload changed the list",
      );
      await page.locator(".toast").waitFor({ state: "detached" });
      await page.screenshot({ path: join(artefacts, "shared-catalogue.png") });
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "a friend lists the catalogue without upload or remove and plays an entry through a ticket",
    async () => {
      const { page, context, errors } = await memberPage(shared.member);
      await enterShared(page, shared.member.login);
      await waitForText(page, ".sharedLibrary .note", "Музыка, которой с вами поделился владелец каталога.");
      await row(page, "Shared Tune").waitFor();
      check((await page.getByRole("button", { name: "Загрузить треки" }).count()) === 0, "a member may upload");
      check((await page.locator('.sharedLibrary button[aria-label="Убрать"]').count()) === 0, "a member may remove");

      await page.fill(".sharedTools input", "owner shared");
      await waitForText(page, ".sharedLibrary .emptyNote", "Ничего не найдено");
      await page.fill(".sharedTools input", "");
      await button(page, "Только FLAC").click();
      check((await page.locator(".sharedLibrary .track.row").count()) === 1, "FLAC only shows an MP3");
      await button(page, "Только FLAC").click();

      const ticket = page.waitForResponse((r) => r.url().startsWith(`${shared.api}/catalog?shared=play&id=`));
      // Held, the 3 s entry is still the queue's head when the stored queue is read.
      await playHeld(
        page,
        () => row(page, "Shared Tune").locator(".trackTitle").click(),
        /\/media\/tracks\/vl:[0-9a-f]{24}\/audio\?ticket=[0-9a-f]{48}$/,
        "the ticketed stream",
      );
      check((await ticket).ok(), "the ticket was refused");
      await page.waitForFunction(
        (key) => (localStorage.getItem(key) ?? "").includes("lastQueue"),
        "settings:" + shared.member.storageID,
      );
      const stored = JSON.stringify((await prefsOf(page, shared.member.storageID)).lastQueue);
      check(stored.includes("Shared Tune") && !stored.includes("ticket"), "lastQueue " + stored);
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the owner removes an entry after the question",
    async () => {
      const { page, context, errors } = await memberPage(shared.owner);
      const questions = [];
      page.on("dialog", (dialog) => questions.push(dialog.message()));
      await enterShared(page, shared.owner.login);
      const removal = page.waitForResponse(
        (r) => r.request().method() === "DELETE" && r.url().includes("shared=remove"),
      );
      await row(page, "Paper Lanterns").getByRole("button", { name: "Убрать" }).click();
      check((await removal).ok(), "the removal was refused");
      await row(page, "Paper Lanterns").waitFor({ state: "detached" });
      check(
        JSON.stringify(questions) ===
          JSON.stringify([
            "Убрать запись из общего каталога? Скачанные копии останутся на устройствах.\nMira Sol — Paper Lanterns",
          ]),
        "question " + JSON.stringify(questions),
      );
      await waitForText(page, ".sharedHead small", "Записей · 1\u3000 0 мин\u3000 1 FLAC");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the proxy page: a guest's transport, the modes, the own address taken and refused",
    async () => {
      const { page, context, errors, calls } = await openPage(browser, {
        api,
        storage: { "settings:Гость": { started: true, onlineMeta: false } },
      });
      await waitForText(page, "h1", "С возвращением!");
      await button(page, "Продолжить как гость").click();
      await waitForText(page, ".hero h1", "На твоей");
      const transport = () =>
        calls
          .filter((c) => c.command === "proxy" || c.command === "music_transport")
          .map((c) => JSON.stringify([c.command, c.args]));
      check(
        JSON.stringify(transport()) ===
          JSON.stringify(['["proxy",{"address":"system"}]', '["music_transport",{"session":""}]']),
        "guest entry " + transport(),
      );

      await button(page, "Настройки").click();
      await page.locator(".sections").getByRole("button", { name: "Прокси", exact: true }).click();
      await waitForText(page, ".panel h3", "Режим прокси");
      await waitForText(page, ".route b", "Обычный");
      const streaming = page.locator(".modes button", { hasText: "Потоковый" });
      check(await streaming.isDisabled(), "streaming is offered to a guest");
      check(
        (await streaming.textContent()).includes("Доступно участникам общего каталога в приложении для Linux"),
        "streaming's note",
      );
      check(await page.locator(".modes button", { hasText: "Zapret" }).isDisabled(), "Zapret can be chosen");

      calls.length = 0;
      await page.locator(".modes button", { hasText: "Свой прокси" }).click();
      await page.waitForFunction(() => window.__hostCalls.filter((c) => c.command === "music_transport").length >= 2);
      check(
        JSON.stringify(transport()) ===
          JSON.stringify(['["proxy",{"address":""}]', '["music_transport",{"session":""}]']),
        "own proxy without an address " + transport(),
      );

      calls.length = 0;
      await page.fill("input[name=address]", "http://127.0.0.1:3128");
      await button(page, "Применить").click();
      await waitForText(page, ".toast", "Настройки применены");
      check(
        JSON.stringify(transport()) === JSON.stringify(['["proxy",{"address":"http://127.0.0.1:3128"}]']),
        "form " + transport(),
      );
      check((await prefsOf(page)).proxyURL === "http://127.0.0.1:3128", "proxyURL not saved");

      await page.evaluate(() => (window.__hostAnswers.refuse.proxy = "Нужен адрес HTTP или HTTPS без пароля"));
      await page.fill("input[name=address]", "http://user:pw@h:1");
      await button(page, "Применить").click();
      await waitForText(page, ".toast", "Нужен адрес HTTP или HTTPS без пароля");
      check((await prefsOf(page)).proxyURL === "http://127.0.0.1:3128", "a refused address was saved");
      await page.screenshot({ path: join(artefacts, "settings-proxy.png") });
      await settle(page, errors);
      await context.close();
    },
  ],
];

await run(scenarios);
