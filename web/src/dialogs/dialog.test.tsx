import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DialogName } from "../state/core/names";
import { openModal, state } from "../state/core/ui_state";
import { fakeServer, json, plain, resetPage } from "../test_support";
import { Dialog } from "./dialog";

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => render(null, root));

// Tables name dialogs by their titles as plain text.
async function show(name: string): Promise<void> {
  openModal(name as DialogName);
  await act(async () => render(<Dialog />, root));
}

// Lets answers of the fake server and what follows them run.
const flush = () => act(async () => void (await new Promise((done) => setTimeout(done, 20))));

describe("recovery code", () => {
  beforeEach(() => {
    state.recovery = "0123456789abcdef0123456789abcdef0123456789abcdef";
  });

  it("stays when pressed beside and goes only after the code was copied", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await show("Код восстановления");
    root.querySelector(".shade")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(state.modal).toBe("Код восстановления");
    await act(async () => (root.querySelector("button.soft") as HTMLButtonElement).click());
    await flush();
    expect(writeText).toHaveBeenCalledWith("0123456789abcdef0123456789abcdef0123456789abcdef");
    expect([state.modal, state.recovery, state.message]).toEqual(["", "", "Скопировано"]);
  });

  it("keeps the code on screen when the copy fails", async () => {
    vi.stubGlobal("navigator", {
      clipboard: { writeText: async () => Promise.reject(new Error("Доступ к буферу запрещён")) },
    });
    await show("Код восстановления");
    await act(async () => (root.querySelector("button.soft") as HTMLButtonElement).click());
    await flush();
    expect(state.modal).toBe("Код восстановления");
    expect(state.recovery).not.toBe("");
    expect(state.message).toBe("Доступ к буферу запрещён");
  });
});

describe("new playlist", () => {
  it.each(["Любимые", "Скачанные", "Дорога"])("refuses %s and stays open", async (name) => {
    state.storageID = "Гость";
    state.lib.Lists = [{ Name: "Дорога", IDs: [] }];
    await show("Новый плейлист");
    (root.querySelector("input[name=value]") as HTMLInputElement).value = name;
    await act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true })));
    await flush();
    expect(state.modal).toBe("Новый плейлист");
    expect(state.message).toBe("Введите другое название");
    expect(state.lib.Lists).toHaveLength(1);
  });

  it("adds a new name and closes", async () => {
    state.storageID = "Гость";
    await show("Новый плейлист");
    (root.querySelector("input[name=value]") as HTMLInputElement).value = "  Вечер ";
    await act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true })));
    await flush();
    expect(state.lib.Lists).toEqual([{ Name: "Вечер", IDs: [] }]);
    expect(state.modal).toBe("");
  });
});

const submit = () =>
  act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true })));
const field = (name: string) => root.querySelector<HTMLInputElement>(`input[name=${name}]`);

function type(name: string, value: string): void {
  field(name)!.value = value;
}

const token = "a".repeat(48);
const signedIn = () => Object.assign(state, { name: "alice", storageID: "alice", token });

describe("the frame", () => {
  // [dialog, current password field, value field as type/placeholder/length, submit label]
  it.each([
    ["Новый плейлист", false, "text Название 48", "Сохранить"],
    ["Пароль", true, "password Новый пароль 48", "Сохранить"],
    ["Почта", true, "email Новая почта 48", "Сохранить"],
    ["Добавить друга", false, "text Логин 48", "Сохранить"],
    ["Создать комнату", false, "text Название 48", "Сохранить"],
    ["Опубликовать палитру", false, "text Название 48", "Сохранить"],
    ["Ссылка на фон", false, "text https:// 500", "Сохранить"],
    ["Выберите юзернейм", false, "text @username 31", "Готово"],
    ["Выйти", false, "", "Выйти"],
    ["Удалить плейлист", false, "", "Удалить"],
    ["В плейлист", false, "", "Готово"],
    ["Мой вкус", false, "", "Готово"],
    ["Условия использования", false, "", "Готово"],
    ["Конфиденциальность", false, "", "Готово"],
  ])("%s", async (name, secret, value, label) => {
    await show(name);
    expect(root.querySelector("h2")!.textContent).toBe(name);
    const current = field("secret");
    expect(current ? [current.type, current.placeholder, current.required] : null).toEqual(
      secret ? ["password", "Текущий пароль", true] : null,
    );
    const input = field("value");
    expect(input ? `${input.type} ${input.placeholder} ${input.maxLength}` : "").toBe(value);
    if (input) expect([input.required, document.activeElement === input]).toEqual([true, true]);
    expect([...root.querySelectorAll("button[type=submit]")].map((b) => [b.className, b.textContent])).toEqual([
      ["white", label],
    ]);
  });

  it("closes on a press on the shade, not on one inside the form", async () => {
    await show("Новый плейлист");
    root.querySelector("form")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(state.modal).toBe("Новый плейлист");
    root.querySelector(".shade")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(state.modal).toBe("");
  });

  it("switches the texts that have an English form and keeps the Russian-only ones", async () => {
    state.prefs = { lang: 0 };
    state.detail = "Дорога";
    await show("Удалить плейлист");
    expect(root.querySelector("h2")!.textContent).toBe("Delete playlist");
    expect(root.querySelector("[aria-label=Close]")).not.toBeNull();
    expect(root.querySelector("p")!.textContent).toBe("Удалить «Дорога» из медиатеки?");
    expect(root.querySelector("button[type=submit]")!.textContent).toBe("Удалить");
    await show("Пароль");
    expect(root.querySelector("h2")!.textContent).toBe("Password");
    expect([field("secret")!.placeholder, field("value")!.placeholder]).toEqual(["Текущий пароль", "Новый пароль"]);
  });
});

describe("actions", () => {
  beforeEach(signedIn);

  // [dialog, typed value, typed current password, route, answer, body sent, toast]
  it.each([
    [
      "Пароль",
      " new pass 1 ",
      " old pass ",
      "POST account",
      json("alice@mail.test"),
      { Secret: " old pass ", Password: " new pass 1 " },
      "Изменения сохранены",
    ],
    [
      "Почта",
      " Alice@Mail.test ",
      "old pass",
      "POST account",
      json("alice@mail.test"),
      { Secret: "old pass", Mail: "Alice@Mail.test" },
      "Изменения сохранены",
    ],
    [
      "Добавить друга",
      " @Bob ",
      "",
      "POST social",
      json({}),
      { Kind: "friend", Value: "@Bob", Room: "" },
      "Заявка отправлена",
    ],
    ["Создать комнату", " Вечер ", "", "POST social", json({}), { Kind: "create", Value: "Вечер", Room: "" }, ""],
    [
      "Опубликовать палитру",
      " Моя ",
      "",
      "POST social",
      json({}),
      { Kind: "publish", Value: "Моя", Room: "Neutral" },
      "",
    ],
  ])("%s sends its request and closes", async (name, value, secret, route, answer, body, toast) => {
    const { sent } = fakeServer({ [route]: answer });
    await show(name);
    type("value", value);
    if (field("secret")) type("secret", secret);
    await submit();
    await flush();
    expect(sent.map((r) => [r.method + " " + r.url.split("/").pop(), JSON.parse(r.body!)])).toEqual([[route, body]]);
    expect([state.modal, state.message]).toEqual(["", toast]);
    if (route === "POST account") expect(state.mail).toBe("alice@mail.test");
    if (name === "Создать комнату") expect([state.page, state.room]).toEqual(["chat", "Вечер"]);
  });

  it("publishes under the palette the settings chose", async () => {
    const { sent } = fakeServer({ "POST social": json({}) });
    state.prefs = { palette: 4 };
    await show("Опубликовать палитру");
    type("value", "Холод");
    await submit();
    await flush();
    expect(JSON.parse(sent[0].body!)).toEqual({ Kind: "publish", Value: "Холод", Room: "Nord" });
  });

  // [dialog, typed value, route, the server's refusal]
  it.each([
    ["Пароль", "new pass 1", "POST account", plain("Проверьте текущий пароль", 403)],
    ["Пароль", "7 bytes", "POST account", plain("Новый пароль от 8 до 256 байт", 400)],
    ["Почта", "Name <a@b.c>", "POST account", plain("Проверьте почту", 400)],
    ["Почта", "bob@mail.test", "POST account", plain("Почта уже используется", 409)],
    ["Добавить друга", "nobody", "POST social", plain("Пользователь не найден", 404)],
    ["Добавить друга", "bob", "POST social", plain("Пользователь ограничил заявки", 403)],
    ["Создать комнату", "Занято", "POST social", plain("Выберите другое название", 409)],
    ["Опубликовать палитру", "x".repeat(48), "POST social", plain("Проверьте название и палитру", 400)],
    ["Выберите юзернейм", "a", "POST username", plain("Юзернейм: 3–30 символов (a-z, 0-9, ., _, -)", 400)],
    ["Выберите юзернейм", "admin", "POST username", plain("Этот юзернейм зарезервирован", 409)],
    ["Выберите юзернейм", "bob", "POST username", plain("Юзернейм уже занят", 409)],
  ])("%s refused for %j: the server's text, and the dialog keeps its input", async (name, value, route, answer) => {
    fakeServer({ [route]: answer });
    await show(name);
    type("value", value);
    if (field("secret")) type("secret", "current");
    await submit();
    await flush();
    expect([state.modal, state.message]).toEqual([name, (answer as { body: string }).body.trim()]);
    expect(field("value")!.value).toBe(value);
    expect(state.room).toBe("");
  });

  it("refuses a background that is not HTTPS and keeps a good one", async () => {
    await show("Ссылка на фон");
    type("value", "http://127.0.0.1:9/bg.png");
    await submit();
    expect([state.modal, state.message]).toEqual(["Ссылка на фон", "Введите HTTPS-ссылку"]);
    type("value", " https://pictures.test/bg.png ");
    await submit();
    expect(state.modal).toBe("");
    expect(state.prefs.bg).toBe("https://pictures.test/bg.png");
  });

  it("sends a guest's friend request nowhere", async () => {
    Object.assign(state, { name: "Гость", storageID: "Гость", token: "" });
    const { sent } = fakeServer({});
    await show("Добавить друга");
    type("value", "bob");
    await submit();
    expect(sent).toEqual([]);
    expect(state.message).toBe("Войдите в аккаунт для общения");
  });
});

describe("playlists", () => {
  const track = { ID: "vl:aaaaaaaaaaaaaaaaaaaaaaaa", Title: "Tidal Lines", Artist: "Lumen Harbor", Album: "" };
  const held = { ID: "dz:1", Title: "Tone Two", Artist: "Second Band", Album: "" };

  beforeEach(() => {
    state.storageID = "Гость";
    state.lib.Tracks = [held];
    state.lib.Lists = [
      { Name: "Дорога", IDs: ["dz:1"] },
      { Name: "<i>Вечер</i>", IDs: [] },
    ];
  });

  it.each([
    [undefined, [track.ID, "dz:1"]],
    [1, ["dz:1", track.ID]],
  ])('a row of "В плейлист" adds the track (append %s) and closes with the playlist\'s name', async (append, ids) => {
    state.prefs = append === undefined ? {} : { append };
    state.selected = track;
    await show("В плейлист");
    const rows = [...root.querySelectorAll<HTMLButtonElement>("button.row")];
    expect(rows.map((r) => r.textContent)).toEqual(["Дорога", "<i>Вечер</i>"]);
    await act(async () => rows[0].click());
    expect(state.lib.Lists[0].IDs).toEqual(ids);
    expect([state.modal, state.message]).toEqual(["", "Сохранено в «Дорога»"]);
  });

  it('a new playlist from "В плейлист" keeps the track and takes it in', async () => {
    state.selected = track;
    await show("В плейлист");
    await act(async () => root.querySelector<HTMLButtonElement>("button.soft")!.click());
    expect([state.modal, state.selected]).toEqual(["Новый плейлист", track]);
    await act(async () => render(<Dialog />, root));
    type("value", " Утро ");
    await submit();
    expect(state.lib.Lists.at(-1)).toEqual({ Name: "Утро", IDs: [track.ID] });
    expect(state.lib.Tracks.map((t) => t.ID)).toEqual(["dz:1", track.ID]);
    expect([state.modal, state.message, state.selected]).toEqual(["", "Сохранено в «Утро»", null]);
  });

  // A library the server would refuse to store: the change is refused, and the
  // dialog keeps what the user typed and the track it was opened for.
  it('keeps "Новый плейлист" open with its name when the library is full of playlists', async () => {
    state.lib.Lists = Array.from({ length: 500 }, (_, i) => ({ Name: "Список " + i, IDs: [] }));
    state.selected = track;
    await show("Новый плейлист");
    type("value", "Пятьсот первый");
    await submit();
    expect([state.modal, state.message, state.selected]).toEqual([
      "Новый плейлист",
      "Медиатека не может сохранить это изменение",
      track,
    ]);
    expect(field("value")!.value).toBe("Пятьсот первый");
    expect(state.lib.Lists).toHaveLength(500);
  });

  it('keeps "В плейлист" open when a new track does not fit a library of 10,000 tracks', async () => {
    state.lib.Tracks = Array.from({ length: 10_000 }, (_, i) => ({
      ID: "dz:" + i,
      Title: "T" + i,
      Artist: "A",
      Album: "",
    }));
    state.selected = track;
    await show("В плейлист");
    await act(async () => root.querySelector<HTMLButtonElement>("button.row")!.click());
    expect([state.modal, state.message, state.selected]).toEqual([
      "В плейлист",
      "Медиатека не может сохранить это изменение",
      track,
    ]);
    expect(state.lib.Lists[0].IDs).toEqual(["dz:1"]);
  });

  it("deleting the open playlist returns to the library", async () => {
    state.detail = "Дорога";
    state.page = "list";
    await show("Удалить плейлист");
    expect(root.querySelector("p")!.textContent).toBe("Удалить «Дорога» из медиатеки?");
    await submit();
    expect(state.lib.Lists.map((l) => l.Name)).toEqual(["<i>Вечер</i>"]);
    expect([state.page, state.modal]).toEqual(["library", ""]);
  });
});
