import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCloseStation } from "../state/core/bindings";
import { openModal, openPage, state } from "../state/core/ui_state";
import { fakeHost, resetPage } from "../test_support";
import { closeStation, drawnRect, openStation } from "./station";
import { StationPanel } from "./station_panel";

let root: HTMLElement;

// Reports once when it starts observing, as browsers do.
class ReportingObserver {
  constructor(private readonly callback: () => void) {}
  observe() {
    this.callback();
  }
  disconnect() {}
}

beforeEach(() => {
  resetPage();
  setCloseStation(closeStation);
  vi.stubGlobal("ResizeObserver", ReportingObserver);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(10.4, 20.6, 300, 200));
  vi.spyOn(HTMLElement.prototype, "getClientRects").mockReturnValue([new DOMRect()] as unknown as DOMRectList);
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => {
  render(null, root);
  vi.restoreAllMocks();
});

// The player page as the root shows it: the panel while a station is open.
function Page() {
  return state.page === "player" && state.station ? <StationPanel /> : null;
}

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await new Promise((done) => setTimeout(done, 0));
}

describe("StationPanel", () => {
  it("places, hides, shows again and replaces the service's player in the order issued", async () => {
    const { calls } = fakeHost();
    const { subscribeState } = await import("../state/core/ui_state");
    subscribeState(() => render(<Page />, root));
    const step = async (action: () => void) => {
      await act(action);
      await settle();
    };
    await step(() => openStation("https://www.deezer.com/track/1", "dz", "One"));
    await step(() => openPage("home"));
    await step(() => openPage("player"));
    await step(() => openModal("Выйти"));
    await step(() => openModal(""));
    await step(() => openStation("https://soundcloud.com/a/b", "sc", "Two"));
    await step(() => void closeStation());
    const sent = calls.filter((c) => c.command === "music_panel").map((c) => [c.args.action, c.args.bounds ?? null]);
    const at = [10, 21, 300, 200];
    expect(sent).toEqual([
      ["open", at],
      ["hide", null],
      ["bounds", at],
      ["hide", null],
      ["bounds", at],
      ["close", null],
      ["hide", null],
      ["open", at],
      ["close", null],
      ["hide", null],
    ]);
    expect(root.textContent).toBe("");
  });

  it("heads the panel with the web-player route and its buttons", async () => {
    fakeHost();
    state.station = { link: "https://www.deezer.com/track/1", source: "dz", title: "One" };
    state.page = "player";
    await act(async () => render(<StationPanel />, root));
    expect(root.textContent).toContain("Deezer · Веб-плеер");
    expect([...root.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"))).toEqual([
      "Свернуть плеер",
      "Перезагрузить",
      "Открыть в браузере",
      "Закрыть Deezer",
    ]);
  });
});

describe("drawnRect", () => {
  it("scales a rectangle the engine reports without its ancestors' zoom", () => {
    const outer = document.createElement("div");
    const box = document.createElement("div");
    outer.append(box);
    document.body.append(outer);
    vi.spyOn(window, "getComputedStyle").mockImplementation(
      (e) => ({ zoom: e === outer ? "1.25" : "1" }) as CSSStyleDeclaration,
    );
    Object.defineProperty(box, "offsetWidth", { value: 300 });
    expect(drawnRect(box)).toEqual(new DOMRect(13, 25.75, 375, 250));
    vi.mocked(HTMLElement.prototype.getBoundingClientRect).mockReturnValue(new DOMRect(13, 25.75, 375, 250));
    expect(drawnRect(box)).toEqual(new DOMRect(13, 25.75, 375, 250));
  });
});
