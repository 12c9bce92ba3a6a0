import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useUiVersion } from "../components/ui_version";
import { listTracks } from "../state/library/library_pages";
import type { Library } from "../state/core/types";
import { emptyLibrary, openTab, state } from "../state/core/ui_state";
import { resetPage } from "../test_support";
import { LibraryPage, ListPage } from "./library";

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  Object.assign(state, { name: "Гость", storageID: "Гость", page: "library" });
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => render(null, root));

// A library synced from another device: some IDs have no track reference here.
function libraryFromElsewhere(): Library {
  return {
    ...emptyLibrary(),
    Artists: ["Lumen Harbor"],
    Likes: ["vl:aaaaaaaaaaaaaaaaaaaaaaaa", "vl:gone"],
    Albums: ["vl:gone", "dz:2", "vl:aaaaaaaaaaaaaaaaaaaaaaaa"],
    Tracks: [
      { ID: "vl:aaaaaaaaaaaaaaaaaaaaaaaa", Title: "Tidal Lines", Artist: "Lumen Harbor", Album: "Shore" },
      { ID: "dz:2", Title: "Tone Two", Artist: "Second Band", Album: "" },
    ],
    Lists: [
      { Name: "Дорога", IDs: ["vl:gone", "dz:2", "vl:aaaaaaaaaaaaaaaaaaaaaaaa"] },
      { Name: "Пусто", IDs: [] },
      { Name: "Чужие", IDs: ["vl:gone"] },
    ],
  };
}

function Page({ list }: { list?: boolean }) {
  useUiVersion();
  return list ? <ListPage /> : <LibraryPage />;
}

const show = (list = false) => act(async () => render(<Page list={list} />, root));

// Each tile as label, subtitle, count line and what its picture is.
function tiles(): string[][] {
  return [...root.querySelectorAll(".tiles .tile")].map((tile) => {
    const picture =
      tile.querySelector(".pic img")?.getAttribute("src") ?? (tile.querySelector(".pic svg") ? "icon" : "none");
    return [tile.className, ...[...tile.querySelectorAll("b, small")].map((t) => t.textContent ?? ""), picture];
  });
}

describe("the library page", () => {
  beforeEach(() => {
    state.lib = libraryFromElsewhere();
    state.cached = { "vl:bbbbbbbbbbbbbbbbbbbbbbbb": 10, "vl:aaaaaaaaaaaaaaaaaaaaaaaa": 20 };
    localStorage.setItem("art:dz:2", "http://127.0.0.1:9/two.jpg");
  });

  const listTiles = [
    ["tile", "Любимые", "Лайкнутые треки", "Треков · 2", "icon"],
    ["tile", "Скачанные", "Кеш и локальное", "Треков · 2", "icon"],
    // The first ID the library knows gives the cover; unknown IDs still count.
    ["tile", "Дорога", "Плейлист", "Треков · 3", "http://127.0.0.1:9/two.jpg"],
    ["tile", "Пусто", "Плейлист", "Нет треков", "icon"],
    ["tile", "Чужие", "Плейлист", "Треков · 1", "icon"],
  ];
  // Saved albums only where the library holds the track.
  const albumTiles = [
    ["tile", "Tone Two", "Second Band", "http://127.0.0.1:9/two.jpg"],
    ["tile", "Shore", "Lumen Harbor", "/art/a0.png"],
  ];
  const artistTiles = [["tile artist", "Lumen Harbor", "", "/art/a0.png"]];

  it.each([
    [0, [...listTiles, ...albumTiles, ...artistTiles], 2],
    [1, listTiles, 0],
    [2, albumTiles, 0],
    [3, artistTiles, 0],
  ])("tab %i shows its tiles, and tab 0 every track", async (tab, wanted, rows) => {
    openTab(tab);
    await show();
    expect(tiles()).toEqual(wanted);
    expect(root.querySelectorAll(".track.row")).toHaveLength(rows);
    expect(root.querySelector(".empty")).toBeNull();
  });

  it("offers the shared catalogue only with shared access, and leaves its tools out there", async () => {
    const labels = () => [...root.querySelectorAll(".tabs button")].map((b) => b.textContent);
    await show();
    expect(labels()).toEqual(["Все", "Плейлисты", "Альбомы", "Исполнители"]);
    await act(async () => openTab(4));
    expect(root.querySelector(".tabs .active")!.textContent).toBe("Плейлисты");
    await act(async () => ((state.shared = true), openTab(4)));
    expect(labels()).toEqual(["Все", "Плейлисты", "Альбомы", "Исполнители", "Общий каталог"]);
    expect(root.querySelector(".tools")).toBeNull();
    expect(root.querySelector(".tiles")).toBeNull();
    expect(root.querySelector("h2")!.textContent).toBe("Общий каталог");
  });

  it.each([
    [1, "Плейлистов пока нетСоздайте плейлист или добавьте его к себе, он появится здесь", "Новый плейлист"],
    [2, "Найдите трек и сохраните его альбом", ""],
    [3, "Выбрать исполнителей", ""],
  ])("tab %i of an empty library offers a start", async (tab, text, modal) => {
    state.lib = { ...emptyLibrary(), Albums: ["vl:gone"] };
    state.selected = { ID: "dz:9", Title: "T", Artist: "A", Album: "" };
    openTab(tab);
    await show();
    const empty = root.querySelector<HTMLButtonElement>("button.empty")!;
    expect(empty.textContent).toBe(text);
    await act(async () => empty.click());
    expect(state.modal).toBe(modal);
    if (modal) expect(state.selected).toBeNull();
    if (tab === 2) expect([state.search, state.query]).toEqual([true, ""]);
    if (tab === 3) expect(state.page).toBe("artists");
  });

  it("renders names from other devices as text", async () => {
    state.lib.Lists = [{ Name: "<img src=x onerror=alert(1)>", IDs: [] }];
    state.lib.Artists = ["<b>bold</b>"];
    openTab(0);
    await show();
    expect(root.querySelectorAll(".tiles b")[2].textContent).toBe("<img src=x onerror=alert(1)>");
    expect(root.querySelector(".tile.artist b")!.textContent).toBe("<b>bold</b>");
    expect(root.querySelectorAll(".tiles img").length).toBe(root.querySelectorAll(".tiles .pic img").length);
  });
});

describe("the list page", () => {
  beforeEach(() => {
    state.lib = libraryFromElsewhere();
    state.cached = { "vl:bbbbbbbbbbbbbbbbbbbbbbbb": 10, "dz:2": 1, "vl:aaaaaaaaaaaaaaaaaaaaaaaa": 20 };
  });

  it.each([
    ["Скачанные", ["dz:2", "vl:aaaaaaaaaaaaaaaaaaaaaaaa"]],
    ["Дорога", ["dz:2", "vl:aaaaaaaaaaaaaaaaaaaaaaaa"]],
    ["Чужие", []],
    ["Любимые", ["vl:aaaaaaaaaaaaaaaaaaaaaaaa"]],
    ["Что-то другое", ["vl:aaaaaaaaaaaaaaaaaaaaaaaa"]],
  ])("%s lists the tracks the library knows, in the list's order", (detail, ids) => {
    expect(listTracks(detail).map((t) => t.ID)).toEqual(ids);
  });

  it.each([
    ["Дорога", ["Слушать всё", "Добавить", "Удалить плейлист"], 2, true],
    ["Любимые", ["Слушать всё", "Добавить"], 1, false],
  ])("%s: its header, rows and removal", async (detail, buttons, rows, removable) => {
    // Without unknown IDs, so the server would take the change.
    const lib = state.lib;
    const known = (ids: string[]) => ids.filter((id) => id !== "vl:gone");
    state.lib = {
      ...lib,
      Likes: known(lib.Likes),
      Albums: known(lib.Albums),
      Lists: lib.Lists.map((l) => ({ ...l, IDs: known(l.IDs) })),
    };
    state.detail = detail;
    await show(true);
    expect(root.querySelector("h1")!.textContent).toBe(detail);
    expect([...root.querySelectorAll(".listTools button")].map((b) => b.textContent)).toEqual(buttons);
    expect(root.querySelectorAll(".track.row")).toHaveLength(rows);
    const remove = root.querySelectorAll<HTMLButtonElement>(".track.row [aria-label='Убрать']");
    expect(remove).toHaveLength(removable ? rows : 0);
    if (!removable) return;
    await act(async () => remove[0].click());
    expect(state.lib.Lists[0].IDs).toEqual(["vl:aaaaaaaaaaaaaaaaaaaaaaaa"]);
    expect(root.querySelectorAll(".track.row")).toHaveLength(1);
  });

  it.each([
    ["Чужие", "Найти музыку", ["Добавить", "Удалить плейлист"]],
    ["Скачанные", "Выбрать аудиофайлы", ["Добавить"]],
  ])("%s without known tracks offers %s", async (detail, text, buttons) => {
    state.cached = {};
    state.detail = detail;
    await show(true);
    expect(root.querySelector("button.empty")!.textContent).toBe(text);
    expect([...root.querySelectorAll(".listTools button")].map((b) => b.textContent)).toEqual(buttons);
  });

  it("keeps its Russian texts in English mode", async () => {
    state.prefs = { lang: 0 };
    state.detail = "Дорога";
    await show(true);
    expect([...root.querySelectorAll(".listTools button")].map((b) => b.textContent)).toEqual([
      "Слушать всё",
      "Добавить",
      "Удалить плейлист",
    ]);
    expect(root.querySelector("[aria-label='Назад']")).not.toBeNull();
    expect(root.querySelector(".track.row [aria-label='Remove']")).not.toBeNull();
  });
});
