import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeStation } from "../providers";
import { setCloseStation } from "../state/core/bindings";
import { searchSources } from "../state/search/search";
import type { PlayableTrack } from "../state/core/types";
import { notifyChange, state } from "../state/core/ui_state";
import { IDBFactory } from "fake-indexeddb";
import { fakeHost, fakeServer, resetPage, standInAudio } from "../test_support";
import { SearchPanel } from "./search_panel";
import { rowLabel } from "../components/track_rows";
import { useUiVersion } from "../components/ui_version";

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  setCloseStation(closeStation);
  fakeServer({});
  state.storageID = "Гость";
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => render(null, root));

async function show(
  query: string,
  prefs: Record<string, unknown> = {},
  extra: Partial<typeof state> = {},
): Promise<void> {
  state.prefs = prefs;
  await act(() => {
    searchSources(query);
    Object.assign(state, extra);
    notifyChange();
  });
  await act(async () => render(<SearchPanel />, root));
}

const text = () => root.textContent ?? "";
const buttons = () =>
  [...root.querySelectorAll("button")].map(
    (b) => b.getAttribute("aria-label") ?? b.querySelector(".label")?.textContent ?? "",
  );
const enter = () =>
  act(
    () =>
      void root.querySelector("input")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })),
  );

describe("SearchPanel", () => {
  it("offers every source in their order, or only the chosen one", async () => {
    await show("");
    expect([...root.querySelectorAll(".sourceButton .label")].map((b) => b.textContent)).toEqual([
      "Все источники",
      "Deezer",
      "YouTube",
      "YouTube Music",
      "SoundCloud",
      "Apple Music",
      "Spotify",
      "Яндекс Музыка",
      "VK Музыка",
      "Bandcamp",
      "Internet Archive",
      "Wikimedia Commons",
      "Vellomar",
      "На устройстве",
    ]);
    expect(root.querySelector("input")!.placeholder).toBe("Что включить?");
    expect(document.activeElement).toBe(root.querySelector("input"));
    render(null, root);
    await show("", { platform: 10 });
    expect([...root.querySelectorAll(".sourceButton .label")].map((b) => b.textContent)).toEqual(["Internet Archive"]);
    expect(text()).toContain("Internet Archive · Полные записи из открытой коллекции");
  });

  it("lists the history under an empty query and searches a chosen entry", async () => {
    await show("", {}, { history: ["first", "second"] });
    expect(text()).toContain("Все источники · Поиск по названию, исполнителю или ссылке");
    const rows = [...root.querySelectorAll<HTMLButtonElement>(".historyRow")];
    expect(rows.map((r) => r.textContent?.trim())).toEqual(["first", "second"]);
    await act(() => rows[1].click());
    expect([state.query, state.history]).toEqual(["second", ["first", "second"]]);
  });

  it.each<[string, number, string]>([
    ["https://youtu.be/dQw4w9WgXcQ", 0, "Открыть YouTube в плеере"],
    ["https://archive.org/details/x", 0, "Открыть Internet Archive в браузере"],
    [
      "https://youtu.be/dQw4w9WgXcQ",
      1,
      "Ссылка с другой площадки. Выберите её в настройках или включите все источники.",
    ],
    ["https://youtu.be/dQw4w9WgXc", 0, "Вставьте прямую ссылку на трек, альбом или плейлист."],
    ["https:youtu.be", 0, "Вставьте прямую ссылку на трек, альбом или плейлист."],
  ])("shows %s on place %i as %j", async (query, place, line) => {
    await show(query, { platform: place });
    expect(text()).toContain(line);
    expect(root.querySelector(".endText")).toBeNull();
  });

  it("opens a usable link by Enter and leaves another source's link alone", async () => {
    await show("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    await enter();
    expect([state.embed, state.page, state.search]).toEqual([
      "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ",
      "player",
      false,
    ]);
    await show("https://www.youtube.com/watch?v=dQw4w9WgXcQ", { platform: 1 });
    state.embed = "";
    await enter();
    expect(state.embed).toBe("");
  });

  it("offers the services' own searches, in the browser too inside the shell", async () => {
    fakeHost();
    await show("   ");
    expect(text()).toContain("Ничего не найдено");
    expect(buttons().filter((b) => b.includes("Искать в") || b.startsWith("В браузере"))).toEqual([
      "Искать в Spotify",
      "В браузере · Spotify",
      "Искать в SoundCloud",
      "В браузере · SoundCloud",
      "Искать в VK Музыка",
      "В браузере · VK Музыка",
      "Искать в Bandcamp",
      "В браузере · Bandcamp",
    ]);
    render(null, root);
    await show("   ", { platform: 10 });
    expect(buttons().filter((b) => b.includes("Искать в") || b.startsWith("В браузере"))).toEqual([
      "Искать в Internet Archive",
    ]);
    render(null, root);
    await show("   ", { platform: 12 });
    expect(buttons().filter((b) => b.includes("Искать в"))).toEqual([]);
  });

  it("on Enter searches a single service's site when it found nothing", async () => {
    const host = fakeHost();
    await show("tidal", { platform: 8 });
    await enter();
    expect(host.calls.filter((c) => c.command !== "music_panel")).toEqual([
      { command: "provider_window", args: { link: "https://vk.com/audio?q=tidal" } },
    ]);
    expect(state.history).toEqual(["tidal"]);
    await show("tidal", { platform: 10 });
    await act(() => vi.waitFor(() => expect(state.busy).toBe(false)));
    await enter();
    expect(host.calls.at(-1)).toEqual({
      command: "external",
      args: { link: "https://archive.org/search?query=tidal" },
    });
  });

  it("on Enter plays the first hit with the rest, even when the store refuses the history", async () => {
    const { main } = standInAudio();
    vi.stubGlobal("indexedDB", new IDBFactory());
    const hits: PlayableTrack[] = [
      { ID: "ia:one", Title: "One", Artist: "A", Album: "" },
      { ID: "ia:two", Title: "Two", Artist: "A", Album: "" },
    ];
    await show("one", {}, { history: [] });
    await act(() => {
      state.busy = false;
      state.results = hits;
      notifyChange();
    });
    const refuse = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    try {
      await enter();
      await vi.waitFor(() => expect(main.src).toBe("http://127.0.0.1:47682/dev/stream?id=ia%3Aone"));
    } finally {
      refuse.mockRestore();
    }
    expect([state.current?.ID, state.queue.map((t) => t.ID), state.history, state.search]).toEqual([
      "ia:one",
      ["ia:one", "ia:two"],
      ["one"],
      false,
    ]);
  });
});

describe("typing in the open search", () => {
  // The page behind the panel, rendered again on every change of the page's state.
  let behind = 0;
  function Behind() {
    useUiVersion();
    behind += 1;
    return null;
  }

  it("renders the panel's hits key by key from the first key on, and leaves the page behind alone", async () => {
    const tracks = ["Lines", "Lanterns", "Shore"].map((Title, i) => ({
      ID: `local:${i}`,
      Title,
      Artist: "Lumen Harbor",
      Album: "",
    }));
    state.lib = { ...state.lib, Tracks: tracks };
    state.cached = Object.fromEntries(tracks.map((t) => [t.ID, 5]));
    state.prefs = { platform: 13 };
    await act(() => searchSources(""));
    await act(async () =>
      render(
        <>
          <Behind />
          <SearchPanel />
        </>,
        root,
      ),
    );
    const input = root.querySelector("input")!;
    const titles = () => [...root.querySelectorAll(".track.row .trackTitle b")].map((b) => b.textContent);
    const rendered = behind;
    for (const [typed, shown] of [
      ["l", ["Lines", "Lanterns", "Shore"]],
      ["la", ["Lanterns"]],
      ["s", ["Lines", "Lanterns", "Shore"]],
      ["sh", ["Shore"]],
      ["shx", []],
    ] as const) {
      await act(() => {
        input.value = typed;
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
      expect([typed, titles()]).toEqual([typed, shown]);
    }
    expect(behind).toBe(rendered);
    expect(root.textContent).toContain("Ничего не найдено");
  });
});

describe("rowLabel", () => {
  const t = (ID: string, extra: Partial<PlayableTrack> = {}): PlayableTrack => ({
    ID,
    Title: "Tone Two",
    Artist: "Second Band",
    Album: "",
    ...extra,
  });
  it.each<[string, PlayableTrack, boolean, string]>([
    ["a shared entry with its length", t("vl:" + "a".repeat(24), { Shared: true, duration: 125 }), false, "2:05"],
    ["an imported file", t("local:1"), false, "Файл"],
    ["a full track", t("ia:x"), false, "Целиком"],
    ["a hit matching the catalogue", t("dz:5"), true, "Из медиатеки"],
    ["Deezer inside the shell", t("dz:6", { Title: "Other" }), true, "Deezer"],
    ["Deezer in a browser", t("dz:6", { Title: "Other" }), false, "Deezer ↗"],
    ["SoundCloud in a browser", t("sc:6", { Title: "Other" }), false, "Виджет"],
    ["YouTube Music", t("ytm:6", { Title: "Other" }), true, "Виджет"],
    ["Spotify", t("sp:6", { Title: "Other" }), true, "Spotify ↗"],
  ])("labels %s", async (_, item, shell, label) => {
    const { catalogTracks } = await import("../state/library/catalog");
    catalogTracks.push({ ID: "vl:" + "b".repeat(24), Title: "Tone Two", Artist: "Second Band", Album: "" });
    try {
      expect(rowLabel(item, shell)).toBe(label);
    } finally {
      catalogTracks.length = 0;
    }
  });
});
