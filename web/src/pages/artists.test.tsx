import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useUiVersion } from "../components/ui_version";
import { loadArtists } from "../state/search/search";
import { artistPicture, suggestedArtists } from "../state/core/suggestions";
import { state } from "../state/core/ui_state";
import { fakeServer, json, plain, resetPage } from "../test_support";
import { ArtistsPage, shownNames } from "./artists";

// Places of the settings' platform buttons.
const allSources = 0;
const deezer = 1;
const yandex = 7;

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  Object.assign(state, { name: "Гость", storageID: "Гость", page: "artists" });
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => render(null, root));

const artistsPath = (q: string) => "GET dev/artists?q=" + encodeURIComponent(q);

describe("loadArtists", () => {
  const chart = [
    { name: "Lumen Harbor", art: "http://127.0.0.1:9/a.jpg", fans: 12 },
    { name: "" },
    { art: "http://127.0.0.1:9/nameless.jpg" },
    "Mira Sol",
    { name: "Harbor Lights", art: null },
  ];
  const wanted = [
    { name: "Lumen Harbor", art: "http://127.0.0.1:9/a.jpg", fans: 12 },
    { name: "Harbor Lights", art: "" },
  ];

  it.each([
    ["all sources, the chart", allSources, ""],
    ["Deezer, a query", deezer, "lumen & co"],
  ])("%s: the catalogue's list, named entries only, pictures remembered", async (_, platform, query) => {
    state.prefs = { platform };
    const { sent } = fakeServer({ [artistsPath(query)]: json(chart) });
    expect(await loadArtists(query)).toEqual(wanted);
    expect(sent.map((r) => r.url)).toEqual(["http://127.0.0.1:47682/dev/artists?q=" + encodeURIComponent(query)]);
    expect(artistPicture("lumen harbor")).toBe("http://127.0.0.1:9/a.jpg");
    expect(artistPicture("Harbor Lights")).toBe("/mark.svg");
  });

  it.each([
    ["a refused request", plain("нет", 502)],
    ["an answer that is no list", json({ name: "Lumen Harbor" })],
    ["an answer that is no JSON", { body: "<html>" }],
  ])("%s gives no artists", async (_, answer) => {
    fakeServer({ [artistsPath("x")]: answer });
    expect(await loadArtists("x")).toEqual([]);
  });

  it("lets a network failure reach the caller", async () => {
    fakeServer({});
    await expect(loadArtists("x")).rejects.toThrow();
  });

  it("another chosen source: the performers of its hits, each once, in order of first appearance", async () => {
    state.prefs = { platform: yandex };
    const { sent } = fakeServer({
      "GET dev/search?q=tidal&src=ym": json([
        { ID: "ym:1", Title: "Tidal Lines", Artist: "Lumen Harbor" },
        { ID: "ym:2", Title: "Tide", Artist: "Oda Linn" },
        { ID: "ym:3", Title: "Low Tide", Artist: "Lumen Harbor" },
        { ID: "dz:4", Title: "Other source", Artist: "Nobody" },
      ]),
    });
    expect(await loadArtists("tidal")).toEqual([
      { name: "Lumen Harbor", art: "" },
      { name: "Oda Linn", art: "" },
    ]);
    expect(await loadArtists("   ")).toEqual([]);
    expect(sent).toHaveLength(1);
  });
});

describe("the picker's names", () => {
  const firstList = ["Chart Star", "Mira Sol"];

  it.each([
    [
      "no query: the library's, the suggestions, the first list, 42 of them",
      allSources,
      "",
      42,
      ["Own Pick", "Lumen Harbor", "Mira Sol", ...suggestedArtists.slice(2, 41)],
    ],
    ["no query on Deezer keeps the suggestions", deezer, "", 3, ["Own Pick", "Lumen Harbor", "Mira Sol"]],
    [
      "a query with all sources: matching candidates, then the answer",
      allSources,
      " SOL ",
      42,
      ["Mira Sol", "Dario Sol", "Answer Sol", "Sole Answer"],
    ],
    ["a query on Deezer leaves every suggestion out", deezer, "sol", 42, ["Mira Sol", "Answer Sol", "Sole Answer"]],
    [
      "a query matches the library's own artists; the answer follows whole",
      deezer,
      "pick",
      42,
      ["Own Pick", "Answer Sol", "Mira Sol", "Sole Answer"],
    ],
  ])("%s", (_, platform, query, shown, names) => {
    state.prefs = { platform };
    state.lib.Artists = ["Own Pick", "Lumen Harbor"];
    expect(shownNames(query, shown, firstList, ["Answer Sol", "Mira Sol", "Sole Answer"])).toEqual(names);
  });

  it('the page: 42 names and the rest counted, two picks, then home with "started"', async () => {
    fakeServer({ [artistsPath("")]: json([]) });
    function Page() {
      useUiVersion();
      return <ArtistsPage />;
    }
    await act(async () => render(<Page />, root));
    const buttons = () => [...root.querySelectorAll<HTMLButtonElement>(".artists button")];
    expect(buttons()).toHaveLength(42);
    expect(root.querySelector(".soft.pill")!.textContent).toBe("Показать ещё (47)");
    expect(root.querySelector(".muted.pill")!.textContent).toBe("Пропустить");
    await act(async () => buttons()[0].click());
    await act(async () => buttons()[5].click());
    // The library's artists lead the grid.
    expect(state.lib.Artists).toEqual([suggestedArtists[0], suggestedArtists[5]]);
    expect(buttons().map((b) => b.getAttribute("aria-pressed") === "true")).toEqual([
      true,
      true,
      ...Array(40).fill(false),
    ]);
    expect(buttons()[1].textContent).toBe(suggestedArtists[5]);
    await act(async () => (root.querySelector(".soft.pill") as HTMLButtonElement).click());
    expect(buttons()).toHaveLength(84);
    expect(root.querySelector(".soft.pill")!.textContent).toBe("Показать ещё (5)");
    const next = root.querySelector<HTMLButtonElement>(".white.pill")!;
    expect(next.textContent).toBe("Продолжить · 2");
    await act(async () => next.click());
    expect(state.page).toBe("home");
    expect(JSON.parse(localStorage.getItem("settings:Гость")!).started).toBe(true);
  });

  it("searches once, 260 ms after the last change, with a spinner while nothing is shown", async () => {
    vi.useFakeTimers();
    const { sent } = fakeServer({
      [artistsPath("")]: json([]),
      [artistsPath("zqv")]: json([{ name: "Zqv Band", art: "" }]),
    });
    function Page() {
      useUiVersion();
      return <ArtistsPage />;
    }
    await act(async () => render(<Page />, root));
    const input = root.querySelector<HTMLInputElement>(".workSearch input")!;
    const type = (text: string) =>
      act(async () => void ((input.value = text), input.dispatchEvent(new Event("input", { bubbles: true }))));
    await type("zq");
    await act(async () => void vi.advanceTimersByTime(200));
    await type("zqv ");
    await act(async () => void vi.advanceTimersByTime(259));
    expect(sent).toHaveLength(1);
    expect(root.querySelector(".loading")).not.toBeNull();
    expect(root.querySelector(".soft.pill")).toBeNull();
    await act(async () => void vi.advanceTimersByTime(1));
    for (let i = 0; i < 5; i += 1) await act(async () => {});
    expect(sent.map((r) => r.url.split("?q=")[1])).toEqual(["", "zqv"]);
    expect([...root.querySelectorAll(".artists b")].map((b) => b.textContent)).toEqual(["Zqv Band"]);
    expect(root.querySelector(".loading")).toBeNull();
  });
});
