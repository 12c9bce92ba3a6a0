import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Root } from "./app";
import { setPref } from "./state/core/prefs";
import { notifyChange, openPage, state } from "./state/core/ui_state";
import { fakeHost, fakeServer, json, resetPage } from "./test_support";

// The root's own commands: what plays is told elsewhere and left out here.
vi.mock("./state/shell/now_playing", async (real) => ({ ...(await real<object>()), publishNowPlaying: vi.fn() }));

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  vi.useFakeTimers();
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => render(null, root));

async function mount(): Promise<void> {
  await act(async () => render(<Root />, root));
}

async function advance(ms: number): Promise<void> {
  await act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
}

const press = (key: string, init: KeyboardEventInit = {}) =>
  act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init })));

function enter(name = "Гость", token = ""): void {
  Object.assign(state, { name, storageID: name, token, page: "home" });
  notifyChange();
}

describe("root", () => {
  it("hides the tab bar until someone has entered", async () => {
    await mount();
    expect(root.querySelector("nav")).toBeNull();
    expect(root.querySelector(".shell")!.className).toBe("shell pos2 login");
    await act(() => enter());
    expect(root.querySelectorAll("nav [aria-label]").length).toBe(7);
    expect([...root.querySelectorAll("nav .icon")].map((b) => b.getAttribute("aria-label"))).toEqual([
      "Vellomar",
      "Главная",
      "Плеер",
      "Поиск",
      "Медиатека",
      "Настройки",
    ]);
  });

  it("sends the closed overlay 150 ms after the first render and one command for quick changes", async () => {
    const host = fakeHost();
    await mount();
    await advance(149);
    expect(host.calls).toEqual([]);
    await advance(1);
    expect(host.calls).toEqual([{ command: "overlay", args: { enabled: false, width: 340, height: 58, position: 2 } }]);

    state.storageID = "Гость";
    for (const scale of [110, 120, 140]) {
      await act(() => setPref("scale", scale));
      await advance(30);
    }
    await act(() => setPref("overlay", 3));
    await advance(150);
    expect(host.calls.slice(1)).toEqual([
      { command: "overlay", args: { enabled: true, width: 476, height: 81.2, position: 2 } },
    ]);
  });

  it.each([
    ["library", 2],
    ["home", 0],
  ])("reads the social feed every 5 s on %s while signed in", async (page, reads) => {
    const { sent } = fakeServer({ "GET social": () => json({ friends: null }) });
    await mount();
    await act(() => enter("alice", "a".repeat(48)));
    await act(() => openPage(page as "library" | "home"));
    await advance(5000);
    expect(sent.filter((r) => r.url.endsWith("/social"))).toHaveLength(reads);
    if (reads) expect(state.social.friends).toEqual([]);
  });

  it("never reads the social feed for a guest", async () => {
    const { sent } = fakeServer({});
    await mount();
    await act(() => enter());
    await act(() => openPage("library"));
    await advance(10_000);
    expect(sent).toEqual([]);
  });

  it("closes the dialog first, then the panel, then leaves settings for home", async () => {
    await mount();
    await act(() => enter());
    await act(() => openPage("settings"));
    Object.assign(state, { search: true, modal: "Выйти" });
    await act(() => notifyChange());
    await press("Escape");
    expect([state.modal, state.search, state.page]).toEqual(["", true, "settings"]);
    await press("Escape");
    expect([state.search, state.page]).toEqual([false, "settings"]);
    await press("Escape");
    expect(state.page).toBe("home");
  });

  it.each([
    ["the recovery code", "Код восстановления", { recovery: "AAAA-BBBB" }],
    ["the selected track", "В плейлист", { selected: { ID: "vl:1", Title: "T", Artist: "A", Album: "" } }],
  ])("Escape forgets %s as the dialog's close does", async (_, modal, held) => {
    await mount();
    await act(() => enter());
    Object.assign(state, { modal, ...held });
    await act(() => notifyChange());
    await press("Escape");
    expect([state.modal, state.recovery, state.selected]).toEqual(["", "", null]);
  });

  it("opens the search with Ctrl+K only after entry", async () => {
    await mount();
    await press("k", { ctrlKey: true });
    expect(state.search).toBe(false);
    await act(() => enter());
    await press("K", { ctrlKey: true });
    expect([state.search, state.query]).toEqual([true, ""]);
    expect(root.querySelector(".searchShade .finder")).not.toBeNull();
  });

  it("shows the toast as a status with the text as given", async () => {
    await mount();
    state.message = "<b>не жирный</b>";
    await act(() => notifyChange());
    const toast = root.querySelector(".toast[role=status]")!;
    expect(toast.textContent).toBe("<b>не жирный</b>");
    expect(toast.querySelector("b")).toBeNull();
  });
});
