// The artist picker, the library and list pages and the dialogs in Chromium
// against the real server, with a catalogue folder and a stand-in for the
// client's catalogue server that answers artist lists with pictures.
import { join } from "node:path";
import { apiCall, artefacts, browserFile, check, openPage, settle, waitForText } from "./harness.mjs";
import { mediaFixtures, startCatalogueFixture } from "./support/fixtures.mjs";
import { catalogueID } from "./support/player_steps.mjs";

const { catalog: folder } = mediaFixtures();
const fixture = await startCatalogueFixture({
  artists: {
    "": [],
    harb: [
      { name: "Harbor Lights", art: "{base}/pic/harbor-lights.png", fans: 10 },
      { name: "Harbinger", art: "{base}/pic/harbinger.png", fans: 5 },
    ],
  },
});
process.on("exit", () => fixture.close());
const { browser, api, run } = await browserFile({ serverEnv: { VELLOMAR_CATALOG: folder } });
const catalog = fixture.base;

const tracks = {
  tidal: {
    ID: catalogueID("Lumen Harbor - Tidal Lines.flac"),
    Title: "Tidal Lines",
    Artist: "Lumen Harbor",
    Album: "",
  },
  lanterns: {
    ID: catalogueID("Mira Sol - Paper Lanterns.wav"),
    Title: "Paper Lanterns",
    Artist: "Mira Sol",
    Album: "",
  },
  tone: { ID: catalogueID("Second Band - Tone Two.flac"), Title: "Tone Two", Artist: "Second Band", Album: "Second" },
  long: { ID: catalogueID("Quiet Hours - Long Song.flac"), Title: "Long Song", Artist: "Quiet Hours", Album: "" },
};
const password = "correct horse 18";
const quiet = { onlineMeta: false };

const button = (page, name) => page.getByRole("button", { name, exact: true });

function libraryPut(page) {
  return page.waitForResponse((r) => r.url() === api + "/library" && r.request().method() === "PUT");
}

async function putBody(response) {
  const answer = await response;
  check(answer.ok(), "library upload answered " + answer.status());
  return JSON.parse(answer.request().postData());
}

// An account whose library the server already holds.
async function account(login, library) {
  const grant = await apiCall(api, "register", { body: { Login: login, Password: password } });
  const base = { Revision: 0, Artists: [], Likes: [], Albums: [], Tracks: [], Lists: [], Privacy: {} };
  await apiCall(api, "library", { method: "PUT", token: grant.token, body: { ...base, ...library } });
  return grant;
}

// Signs in; a library without artists passes the picker first.
async function signIn(page, login) {
  await waitForText(page, "h1", "С возвращением!");
  await page.fill("input[name=Login]", login);
  await page.fill("input[name=Password]", password);
  await button(page, "Войти").click();
  await page.waitForSelector(".hero, .onboard");
  if ((await page.locator(".onboard").count()) > 0) await button(page, "Пропустить").click();
  await waitForText(page, ".hero h1", "На твоей");
}

async function openLibrary(page, tab = "Все") {
  await page.locator("nav").getByRole("button", { name: "Медиатека", exact: true }).click();
  await page.locator(".tabs").getByRole("button", { name: tab, exact: true }).click();
  await page.waitForSelector(`.tabs .active:text-is("${tab}")`);
}

async function dialogSubmit(page, title, value) {
  await waitForText(page, ".dialog h2", title);
  await page.fill(".dialog input[name=value]", value);
  await page.locator(".dialog button[type=submit]").click();
}

function row(page, title) {
  return page.locator(".track.row", { has: page.locator(".trackTitle b", { hasText: title }) });
}

async function addToPlaylist(page, title, playlist) {
  await row(page, title).getByRole("button", { name: "В плейлист", exact: true }).click();
  await waitForText(page, ".dialog h2", "В плейлист");
  const put = libraryPut(page);
  await page.locator(".dialog button.row", { hasText: playlist }).click();
  await waitForText(page, ".toast", `Сохранено в «${playlist}»`);
  check((await page.locator(".dialog").count()) === 0, "the dialog stayed after adding");
  return putBody(put);
}

function tile(page, label) {
  return page.locator(".tiles .tile", { has: page.locator("b", { hasText: label }) });
}

async function searchQuery(page) {
  const input = page.locator(".searchPanel input, .finder input").first();
  await input.waitFor();
  return input.inputValue();
}

const listOf = (body, name) => body.Lists.find((l) => l.Name === name)?.IDs;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

await run([
  [
    "the artist picker: 42 names, a search with pictures, two picks and home",
    async () => {
      const { page, context, errors } = await openPage(browser, { api, catalog, storage: { "settings:Гость": quiet } });
      await button(page, "Продолжить как гость").click();
      await waitForText(page, ".onboard h1", "С кого начнём?");
      await waitForText(page, ".onboard .soft.pill", "Показать ещё (47)");
      check(
        (await page.locator(".artists button").count()) === 42,
        "names shown: " + (await page.locator(".artists button").count()),
      );
      await page.screenshot({ path: join(artefacts, "library-picker.png") });

      await page.fill(".workSearch input", "harb");
      await waitForText(page, ".artists b", "Harbinger");
      const found = await page.$$eval(".artists button", (buttons) =>
        buttons.map((b) => [b.querySelector("b").textContent, b.querySelector("img").getAttribute("src")]),
      );
      const last = found.slice(-2);
      check(
        same(last, [
          ["Harbor Lights", catalog + "/pic/harbor-lights.png"],
          ["Harbinger", catalog + "/pic/harbinger.png"],
        ]),
        "search answer " + JSON.stringify(found),
      );
      check(
        found.slice(0, -2).every(([name]) => name.toLowerCase().includes("harb")),
        "a name without the query: " + JSON.stringify(found),
      );
      await page.waitForFunction(() =>
        [...document.querySelectorAll(".artists img")].slice(-2).every((img) => img.complete && img.naturalWidth === 1),
      );
      check((await page.locator(".onboard .soft.pill").count()) === 0, "more names offered while searching");

      await button(page, "Очистить").click();
      await waitForText(page, ".onboard .soft.pill", "Показать ещё (47)");
      await page.locator(".artists button").nth(0).click();
      await page.locator(".artists button").nth(3).click();
      check((await page.locator(".artists button[aria-pressed=true]").count()) === 2, "two pressed names");
      await button(page, "Продолжить · 2").click();
      await waitForText(page, ".hero h1", "На твоей");
      const stored = await page.evaluate(() => [
        JSON.parse(localStorage.getItem("settings:Гость")).started,
        JSON.parse(localStorage.getItem("library:Гость")).Artists,
      ]);
      check(stored[0] === true && stored[1].length === 2, "stored " + JSON.stringify(stored));
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "the library: a new playlist, tracks into it at the front and the end, its tile, album and artist tiles",
    async () => {
      await account("e2e.lib", {
        Artists: ["Mira Sol"],
        Likes: [tracks.tidal.ID],
        Albums: [tracks.tone.ID],
        Tracks: [tracks.tidal, tracks.lanterns, tracks.tone, tracks.long],
      });
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: { "settings:e2e.lib": quiet },
      });
      await signIn(page, "e2e.lib");
      await openLibrary(page, "Все");
      check((await page.locator(".page.library .track.row").count()) === 4, "tab 0 does not list every track");

      await page.locator(".tools").getByRole("button", { name: "Создать плейлист", exact: true }).click();
      let put = libraryPut(page);
      await dialogSubmit(page, "Новый плейлист", "Дорога");
      check(same(listOf(await putBody(put), "Дорога"), []), "the new playlist was not stored empty");
      await waitForText(page, ".tiles .tile", "Нет треков");

      check(same(listOf(await addToPlaylist(page, "Tidal Lines", "Дорога"), "Дорога"), [tracks.tidal.ID]), "first add");
      check(
        same(listOf(await addToPlaylist(page, "Paper Lanterns", "Дорога"), "Дорога"), [
          tracks.lanterns.ID,
          tracks.tidal.ID,
        ]),
        "a new track goes first",
      );

      await page.locator("nav").getByRole("button", { name: "Настройки", exact: true }).click();
      await page.locator(".choice[data-pref=append]").getByRole("button", { name: "В конец", exact: true }).click();
      await openLibrary(page, "Все");
      check(
        same(listOf(await addToPlaylist(page, "Tone Two", "Дорога"), "Дорога"), [
          tracks.lanterns.ID,
          tracks.tidal.ID,
          tracks.tone.ID,
        ]),
        "with append the track goes last",
      );

      // A playlist made from "В плейлист" takes the track it was opened for.
      await row(page, "Long Song").getByRole("button", { name: "В плейлист", exact: true }).click();
      await waitForText(page, ".dialog button.row", "Дорога");
      await page.screenshot({ path: join(artefacts, "library-add-to-playlist.png") });
      await page.locator(".dialog").getByRole("button", { name: "Создать плейлист", exact: true }).click();
      put = libraryPut(page);
      await dialogSubmit(page, "Новый плейлист", "Утро");
      await waitForText(page, ".toast", "Сохранено в «Утро»");
      check(same(listOf(await putBody(put), "Утро"), [tracks.long.ID]), "the new playlist did not take the track");

      const cover = await row(page, "Long Song").locator(".trackTitle img").getAttribute("src");
      const morning = tile(page, "Утро");
      check(
        (await morning.locator(".pic img").getAttribute("src")) === cover,
        "the playlist tile does not show its track's cover",
      );
      await waitForText(page, ".tiles .tile", "Треков · 1");
      check((await tile(page, "Дорога").locator(".count").textContent()) === "Треков · 3", "count of Дорога");
      await page.screenshot({ path: join(artefacts, "library-all.png") });

      for (const [tab, shot] of [
        ["Плейлисты", "library-playlists.png"],
        ["Альбомы", "library-albums.png"],
        ["Исполнители", "library-artists.png"],
      ]) {
        await openLibrary(page, tab);
        await page.screenshot({ path: join(artefacts, shot) });
      }
      await openLibrary(page, "Альбомы");
      await tile(page, "Second").click();
      check((await searchQuery(page)) === "Second Band Second", "album search " + (await searchQuery(page)));
      await page.keyboard.press("Escape");
      await openLibrary(page, "Исполнители");
      await page.locator(".tile.artist", { hasText: "Mira Sol" }).click();
      check((await searchQuery(page)) === "Mira Sol", "artist search " + (await searchQuery(page)));
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "a list page: play it all, remove a row, delete the playlist; the empty downloads",
    async () => {
      await account("e2e.list", {
        Tracks: [tracks.long, tracks.lanterns, tracks.tidal],
        Lists: [{ Name: "Дорога", IDs: [tracks.long.ID, tracks.lanterns.ID, tracks.tidal.ID] }],
      });
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: { "settings:e2e.list": quiet },
      });
      await signIn(page, "e2e.list");
      await openLibrary(page, "Плейлисты");
      await tile(page, "Дорога").click();
      await waitForText(page, ".listHead h1", "Дорога");
      await page.screenshot({ path: join(artefacts, "library-list.png") });
      await button(page, "Слушать всё").click();
      await page.waitForFunction((id) => {
        const audio = document.getElementById("player-audio");
        return audio.currentSrc.includes(id) && !audio.paused;
      }, tracks.long.ID);
      await page.locator("nav").getByRole("button", { name: "Плеер", exact: true }).click();
      await waitForText(page, ".queue", "Paper Lanterns");
      const queued = await page.locator(".queue .trackTitle b").allTextContents();
      check(same(queued, ["Paper Lanterns", "Tidal Lines"]), "queue " + JSON.stringify(queued));
      await page.keyboard.press("Space");

      await openLibrary(page, "Плейлисты");
      await tile(page, "Дорога").click();
      const put = libraryPut(page);
      await row(page, "Paper Lanterns").getByRole("button", { name: "Убрать", exact: true }).click();
      check(same(listOf(await putBody(put), "Дорога"), [tracks.long.ID, tracks.tidal.ID]), "removal");
      check((await page.locator(".page.list .track.row").count()) === 2, "the removed row stayed");

      await button(page, "Удалить плейлист").click();
      await waitForText(page, ".dialog p", "Удалить «Дорога» из медиатеки?");
      await page.locator(".dialog button[type=submit]").click();
      await page.waitForSelector(".page.library");
      check((await tile(page, "Дорога").count()) === 0, "the deleted playlist still has a tile");

      await openLibrary(page, "Все");
      await tile(page, "Скачанные").click();
      await waitForText(page, ".listHead h1", "Скачанные");
      await waitForText(page, "button.empty", "Выбрать аудиофайлы");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "dialogs: the shade, the recovery code that stays, a refused 501st playlist",
    async () => {
      await account("e2e.full", { Lists: Array.from({ length: 500 }, (_, i) => ({ Name: "Список " + i, IDs: [] })) });
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: { "settings:e2e.dialogs": quiet, "settings:e2e.full": quiet },
      });
      await waitForText(page, "h1", "С возвращением!");
      await button(page, "Создать").click();
      await page.fill("input[name=Login]", "e2e.dialogs");
      await page.fill("input[name=Password]", password);
      await button(page, "Создать").click();
      await waitForText(page, ".dialog h2", "Код восстановления");
      await page.mouse.click(6, 400);
      check((await page.locator(".dialog").count()) === 1, "a press beside the recovery code closed it");
      await button(page, "Скопировать").click();
      await waitForText(page, ".toast", "Скопировано");
      await button(page, "Пропустить").click();

      await openLibrary(page, "Плейлисты");
      await page.locator("button.empty", { hasText: "Плейлистов пока нет" }).click();
      await waitForText(page, ".dialog h2", "Новый плейлист");
      check(
        await page.evaluate(() => document.activeElement?.getAttribute("name") === "value"),
        "the name field is not focused",
      );
      await page.mouse.click(6, 400);
      check((await page.locator(".dialog").count()) === 0, "a press on the shade left the dialog open");

      // Sign-out while the shell has no overlay window: the logout went out, so the page still reloads.
      await page.evaluate(() => (window.__hostAnswers.overlayError = "Оверлей недоступен"));
      await page.locator("nav button.avatar").click();
      await page.locator(".friendsHead").getByRole("button", { name: "Выйти", exact: true }).click();
      await waitForText(page, ".dialog p", "Завершить сеанс на этом устройстве?");
      const logout = page.waitForRequest((r) => r.url() === api + "/logout" && r.method() === "POST");
      const reloaded = page.waitForEvent("load");
      await page.locator(".dialog button[type=submit]").click();
      await logout;
      await reloaded;
      await waitForText(page, "h1", "С возвращением!");

      await signIn(page, "e2e.full");
      await openLibrary(page, "Плейлисты");
      let puts = 0;
      page.on("request", (r) => r.url() === api + "/library" && r.method() === "PUT" && (puts += 1));
      await page.locator(".tools").getByRole("button", { name: "Создать плейлист", exact: true }).click();
      await dialogSubmit(page, "Новый плейлист", "Пятьсот первый");
      await waitForText(page, ".toast", "Медиатека не может сохранить это изменение");
      check((await page.inputValue(".dialog input[name=value]")) === "Пятьсот первый", "the refused name was lost");
      check((await tile(page, "Пятьсот первый").count()) === 0 && puts === 0, "the refused playlist was kept or sent");
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "a list of 600 tracks renders the rows in sight and follows the scrolling",
    async () => {
      const long = Array.from({ length: 600 }, (_, i) => ({
        ID: "dz:" + (i + 1),
        Title: `Long List Song ${i}`,
        Artist: "Long Band",
        Album: "",
      }));
      const lib = {
        Revision: 0,
        Artists: [],
        Likes: long.map((t) => t.ID),
        Albums: [],
        Tracks: long,
        Lists: [],
        Privacy: {},
      };
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: { "settings:Гость": { ...quiet, started: true }, "library:Гость": lib },
      });
      await button(page, "Продолжить как гость").click();
      await openLibrary(page, "Плейлисты");
      await tile(page, "Любимые").click();
      await waitForText(page, ".page.list .track.row", "Long List Song 0");
      const rendered = await page.locator(".page.list .track.row").count();
      check(rendered > 0 && rendered < 200, "rows rendered at once: " + rendered);
      const heights = await page.evaluate(() => {
        const rows = document.querySelector(".page.list .tracks");
        const row = rows.querySelector(".row").getBoundingClientRect().height;
        return { list: rows.getBoundingClientRect().height, row };
      });
      check(heights.list >= heights.row * 600, "the list is not as tall as 600 rows: " + JSON.stringify(heights));
      for (const [to, title] of [
        [0.5, "Long List Song 300"],
        [1, "Long List Song 599"],
      ]) {
        await page.evaluate((to) => {
          const main = document.querySelector("main");
          main.scrollTop = (main.scrollHeight - main.clientHeight) * to;
        }, to);
        await page.locator(".track.row", { hasText: title }).first().waitFor();
        check(await page.locator(".track.row", { hasText: title }).first().isVisible(), title + " is not in sight");
      }
      check(
        !(await page.locator(".track.row", { hasText: "Long List Song 0" }).isVisible()),
        "the first row stayed after scrolling to the end",
      );
      await settle(page, errors);
      await context.close();
    },
  ],
  [
    "English mode switches the titles and keeps the Russian-only texts",
    async () => {
      const { page, context, errors } = await openPage(browser, {
        api,
        catalog,
        storage: { "settings:Гость": { ...quiet, lang: 0, started: true } },
      });
      await button(page, "Продолжить как гость").click();
      await page.locator("nav").getByRole("button", { name: "Library", exact: true }).click();
      await page.locator(".tabs").getByRole("button", { name: "Playlists", exact: true }).click();
      await waitForText(page, "button.empty", "Плейлистов пока нет");
      await page.locator(".tools").getByRole("button", { name: "Create playlist", exact: true }).click();
      await waitForText(page, ".dialog h2", "New playlist");
      check((await page.getAttribute(".dialog input[name=value]", "placeholder")) === "Название", "placeholder");
      check((await page.textContent(".dialog button[type=submit]")) === "Сохранить", "submit label");
      await page.fill(".dialog input[name=value]", "Road");
      await page.locator(".dialog button[type=submit]").click();
      await tile(page, "Road").click();
      await waitForText(page, ".listHead h1", "Road");
      check(
        same(await page.locator(".listTools button").allTextContents(), ["Добавить", "Удалить плейлист"]),
        "list page buttons",
      );
      await waitForText(page, "button.empty", "Найти музыку");
      await button(page, "Удалить плейлист").click();
      await waitForText(page, ".dialog h2", "Delete playlist");
      await waitForText(page, ".dialog p", "Удалить «Road» из медиатеки?");
      check((await page.textContent(".dialog button[type=submit]")) === "Удалить", "delete label");
      await page.screenshot({ path: join(artefacts, "library-dialog-english.png") });
      await settle(page, errors);
      await context.close();
    },
  ],
]);
