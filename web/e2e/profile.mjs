// Profile cards and the profile editor against the real server, with media made by ffmpeg.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { apiCall, artefacts, browserFile, check, enter, openPage, settle, waitForText } from "./harness.mjs";

const password = "correct horse 7";
const pollMillis = 5000;
const sixteenMiB = 16 * 1024 * 1024;

const media = mkdtempSync(join(tmpdir(), "vellomar-profile-media-"));
process.on("exit", () => rmSync(media, { recursive: true, force: true }));
const ffmpeg = (...args) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args]);
const file = (name) => join(media, name);
ffmpeg("-f", "lavfi", "-i", "testsrc=s=320x320", "-frames:v", "1", file("avatar.png"));
ffmpeg("-f", "lavfi", "-i", "testsrc=s=160x90:r=2", "-t", "59", "-c:v", "libvpx", "-b:v", "20k", file("clip59.webm"));
ffmpeg(
  "-f",
  "lavfi",
  "-i",
  "color=c=0x3060c0:s=160x90:r=2",
  "-t",
  "62",
  "-c:v",
  "libvpx",
  "-b:v",
  "20k",
  file("clip62.webm"),
);
// A valid PNG padded after its end to an exact size.
for (const [name, size] of [
  ["exact.png", sixteenMiB],
  ["over.png", sixteenMiB + 1],
]) {
  const png = readFileSync(file("avatar.png"));
  const padded = Buffer.alloc(size);
  png.copy(padded);
  writeFileSync(file(name), padded);
}

const button = (page, name) => page.getByRole("button", { name, exact: true });

async function openProfile(page) {
  await page.locator("nav button.avatar").click();
  await waitForText(page, ".friendsHead h2", "Друзья");
}

async function poll(page) {
  const read = page.waitForResponse((r) => r.url().endsWith("/social") && r.request().method() === "GET");
  await page.clock.fastForward(pollMillis);
  await read;
}

async function pickFile(page, slotButton, path) {
  const chooser = page.waitForEvent("filechooser");
  await button(page, slotButton).click();
  await (await chooser).setFiles(path);
}

const objectPosition = (page, slot) =>
  page.locator(`.profileEditor .crop.${slot} > .media`).evaluate((m) => m.style.objectPosition);

async function drag(page, slot, dx, dy) {
  const box = await page.locator(`.profileEditor .crop.${slot}`).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2);
  await page.mouse.move(x + dx, y + dy);
  await page.mouse.up();
}

async function befriend(asker, target, targetName) {
  await asker.getByRole("button", { name: "Добавить друга", exact: true }).click();
  await asker.fill(".dialog input[name=value]", targetName);
  await asker.locator(".dialog button[type=submit]").click();
  await waitForText(asker, ".toast", "Заявка отправлена");
  await poll(target);
  await target.locator(".people .request").getByRole("button", { name: "Принять", exact: true }).click();
  await target.waitForSelector(".people .request", { state: "detached" });
}

const { browser, api, run } = await browserFile();

for (const login of ["dave", "erin"]) await apiCall(api, "register", { body: { Login: login, Password: password } });
const people = {};

await run([
  [
    "the editor checks names and media, crops, uploads and saves the card",
    async () => {
      people.dave = await openPage(browser, { api, clock: true });
      const page = people.dave.page;
      await enter(page, "dave", password);
      await openProfile(page);
      const card = page.locator(".page.profile .identity");
      await waitForText(page, ".identity .title", "@dave");
      check((await card.locator(".initial").textContent()) === "D", "default card initial");
      check((await card.locator(".crop.Header").count()) === 0, "a new card shows a banner");
      check(
        (await card.evaluate((c) => getComputedStyle(c).backgroundColor)) === "rgb(22, 22, 22)",
        "default background",
      );
      check(
        (await card.locator(".title").evaluate((t) => getComputedStyle(t).color)) === "rgb(255, 255, 255)",
        "default accent",
      );

      await button(page, "Изменить профиль").click();
      await waitForText(page, ".profileEditor h2", "Настройки профиля");
      const save = button(page, "Сохранить");
      const field = page.locator(".profileEditor input[placeholder='@username']");
      await field.fill("@Erin ");
      await waitForText(page, ".nameState", "Уже занят");
      check(await save.isDisabled(), "save stays enabled for a taken name");
      await field.fill("a");
      await waitForText(page, ".nameState", "3–30 символов: a-z, 0-9, ., _, -");
      await field.fill("@dave.k");
      await waitForText(page, ".nameState", "Свободен ✓");
      check(
        (await page.locator(".nameState").evaluate((s) => getComputedStyle(s).color)) === "rgb(126, 231, 135)",
        "free is not green",
      );
      await field.fill("@dave");
      await page.waitForSelector(".nameState", { state: "detached" });
      check(!(await save.isDisabled()), "save disabled for the own name");

      await pickFile(page, "Аватар", file("over.png"));
      await waitForText(page, ".toast", "Размер файла до 16 МБ");
      await pickFile(page, "Баннер", file("clip62.webm"));
      await waitForText(page, ".toast", "Загрузите видео до 60 секунд");
      check((await page.locator(".profileEditor .crop .media").count()) === 0, "a refused file reached the card");
      await pickFile(page, "Аватар", file("exact.png"));
      await page.waitForSelector(".profileEditor .crop.Avatar > img.media");
      await pickFile(page, "Аватар", file("avatar.png"));
      await pickFile(page, "Баннер", file("clip59.webm"));
      await page.waitForFunction(
        () => document.querySelector(".profileEditor .crop.Header > video.media")?.readyState >= 1,
      );

      // The banner's video is taller than the banner: a drag moves it up and down only.
      await drag(page, "Header", 40, 30);
      const banner = await objectPosition(page, "Header");
      check(/^50% (\d+(\.\d+)?)%$/.test(banner) && banner !== "50% 50%", "banner crop after a drag: " + banner);
      // A square picture in a square crop has nothing to move.
      await drag(page, "Avatar", 10, 10);
      await drag(page, "Avatar", 30, 30);
      check((await objectPosition(page, "Avatar")) === "50% 50%", "a crop without overflow moved");

      await page.fill(".profileEditor input[maxlength='40']", "Дэйв");
      await page.fill(".profileEditor textarea", "<img src=x onerror=alert(1)>\nвторая строка");
      await page.locator(".profileEditor input[type=checkbox]").check();
      await page.screenshot({ path: join(artefacts, "profile-editor.png") });

      const uploads = [];
      page.on("request", (r) => r.url() === api + "/upload" && uploads.push(r));
      const put = page.waitForRequest((r) => r.url() === api + "/profile" && r.method() === "PUT");
      await save.click();
      const sent = JSON.parse((await put).postData());
      await waitForText(page, ".toast", "Профиль сохранён");
      check(
        uploads.length === 2 && uploads.every((r) => /^Bearer [0-9a-f]{48}$/.test(r.headers()["authorization"] ?? "")),
        "uploads: " + uploads.length,
      );
      check(
        /\.png$/.test(sent.Avatar.ID) && /\.webm$/.test(sent.Header.ID),
        "saved frames " + JSON.stringify([sent.Avatar, sent.Header]),
      );
      check(
        sent.Header.Y !== 50 &&
          sent.Avatar.X === 50 &&
          sent.Visible === true &&
          sent.Accent === "#ffffff" &&
          sent.Size === 112,
        "saved card " + JSON.stringify(sent),
      );
      await page.waitForSelector(".profileEditor", { state: "detached" });
      await waitForText(page, ".identity .title", "Дэйв");
      await waitForText(page, ".identity .handle", "@dave");
      await waitForText(page, ".identity .bio", "<img src=x onerror=alert(1)>\nвторая строка");
      check((await card.locator(".bio img").count()) === 0, "the bio became markup");
      await page.waitForSelector("nav button.avatar .face img");
    },
  ],
  [
    "a friend sees the card while it is public and 'Профиль закрыт' once hidden",
    async () => {
      people.erin = await openPage(browser, { api, clock: true });
      const e = people.erin.page;
      const d = people.dave.page;
      await enter(e, "erin", password);
      await openProfile(e);
      await befriend(d, e, "erin");
      await e.getByRole("button", { name: "@dave", exact: true }).click();
      await waitForText(e, ".identity .title", "Дэйв");
      check((await e.locator(".identity .edit").count()) === 0, "a friend's card has an edit button");
      await e.waitForFunction(() => document.querySelector(".identity .crop.Header > video.media")?.readyState >= 2);
      check(
        await e.locator(".identity .crop.Header > video").evaluate((v) => v.muted && v.loop && !v.paused),
        "the banner video does not play muted in a loop",
      );
      await e.screenshot({ path: join(artefacts, "friend-card.png") });

      await button(d, "Изменить профиль").click();
      await d.locator(".profileEditor input[type=checkbox]").uncheck();
      await button(d, "Сохранить").click();
      await waitForText(d, ".toast", "Профиль сохранён");
      await button(e, "Назад").click();
      await e.getByRole("button", { name: "@dave", exact: true }).click();
      await waitForText(e, ".page.friend p", "Профиль закрыт");
      for (const who of Object.values(people)) {
        await settle(who.page, who.errors);
        await who.context.close();
      }
    },
  ],
  [
    "a guest's video avatar stays on the device and plays after a reload",
    async () => {
      const { page, context, errors } = await openPage(browser, { api });
      const uploads = [];
      page.on("request", (r) => r.url() === api + "/upload" && uploads.push(r));
      // The welcome shows only on the first start.
      const enterAsGuest = async (first) => {
        await button(page, "Продолжить как гость").click();
        if (first) await button(page, "Пропустить").click();
        await openProfile(page);
      };
      const playing = (where) =>
        page.waitForFunction((selector) => {
          const video = document.querySelector(selector);
          return video?.src.startsWith("blob:") && video.readyState >= 2 && !video.paused && video.muted;
        }, where);
      await enterAsGuest(true);
      await button(page, "Изменить профиль").click();
      check(
        (await page.locator(".profileEditor input[placeholder='@username']").count()) === 0,
        "a guest has a user-name field",
      );
      await pickFile(page, "Аватар", file("clip59.webm"));
      await page.waitForSelector(".profileEditor .crop.Avatar > video.media");
      await button(page, "Сохранить").click();
      await waitForText(page, ".toast", "Профиль сохранён");
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("settings:Гость"))).guestProfile;
      check(/^local:[0-9a-f-]{36}\.webm$/.test(stored.Avatar.ID), "guest avatar " + JSON.stringify(stored.Avatar));

      await page.reload();
      await enterAsGuest(false);
      await playing(".page.profile .identity .crop.Avatar > video.media");
      await playing("nav button.avatar .face video");
      check(uploads.length === 0, "a guest uploaded " + uploads.length + " files");
      await settle(page, errors);
      await context.close();
    },
  ],
]);
