import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HOST_GLOBAL } from "../api/commands";
import { state } from "../state/core/ui_state";
import { listenWindowVisibility, unseenClass } from "../state/shell/visibility";
import { fakeHost } from "../test_support";
import { fieldIdleMillis, slowFieldGapMillis, useFrameLoop } from "./frame_loop";
import { GlowCanvas } from "./glow_canvas";
import { SignalCanvas } from "./signal_canvas";

// Frames are run by hand: `step(now)` runs the frame the loop asked for, if any.
let pending: ((now: number) => void) | undefined;
let seen: ((entries: { isIntersecting: boolean }[]) => void) | undefined;
let hidden = false;
let reduced = false;
const draws: number[] = [];
let root: HTMLElement;

function step(now: number): boolean {
  const frame = pending;
  pending = undefined;
  frame?.(now);
  return frame !== undefined;
}

function Canvas({ gap = 42, idle }: { gap?: number; idle?: number }) {
  const canvas = useFrameLoop((_context, _canvas, now) => draws.push(now), {
    gapMillis: gap,
    restIdleMillis: idle,
    follow: (target) => target.parentElement,
  });
  return (
    <div>
      <canvas ref={canvas} />
      <p>form</p>
    </div>
  );
}

beforeEach(async () => {
  draws.length = 0;
  pending = undefined;
  hidden = false;
  reduced = false;
  vi.stubGlobal("requestAnimationFrame", (f: (now: number) => void) => {
    pending = f;
    return 1;
  });
  vi.stubGlobal("cancelAnimationFrame", () => (pending = undefined));
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(callback: typeof seen) {
        seen = callback;
      }
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal("matchMedia", () => ({ matches: reduced, addEventListener() {}, removeEventListener() {} }));
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({} as CanvasRenderingContext2D);
  root = document.createElement("div");
  document.body.replaceChildren(root);
});

afterEach(() => {
  render(null, root);
  state.prefs = {};
  delete (globalThis as Record<string, unknown>)[HOST_GLOBAL];
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const mount = (gap?: number, idle?: number) => act(() => render(<Canvas gap={gap} idle={idle} />, root));

describe("useFrameLoop", () => {
  it("draws at most once per gap", async () => {
    await mount();
    for (const now of [0, 16, 33, 50, 66, 83, 100, 116]) step(now);
    expect(draws).toEqual([0, 50, 100]);
  });

  it("asks for no frames while the page is hidden or the canvas out of view, and draws again after", async () => {
    await mount();
    step(0);
    hidden = true;
    step(50);
    expect(pending).toBeUndefined();
    hidden = false;
    document.dispatchEvent(new Event("visibilitychange"));
    step(100);
    seen!([{ isIntersecting: false }]);
    step(150);
    expect(pending).toBeUndefined();
    seen!([{ isIntersecting: true }]);
    step(200);
    expect(draws).toEqual([0, 100, 200]);
  });

  it("with reduced motion draws one frame, and again only when what it follows changes", async () => {
    reduced = true;
    await mount();
    while (step(draws.length * 50));
    const settled = draws.length;
    expect(settled).toBeGreaterThanOrEqual(1);
    expect(pending).toBeUndefined();
    root.querySelector("p")!.textContent = "form with a failure";
    await act(() => new Promise((done) => setTimeout(done, 0)));
    while (step(1000 + draws.length * 50));
    expect(draws.length).toBe(settled + 1);
  });

  it("asks for no frames while the shell tells of its window out of sight, with the page's animations paused", async () => {
    const shell = fakeHost();
    const stop = listenWindowVisibility();
    await act(() => new Promise((done) => setTimeout(done, 0)));
    await mount();
    step(0);
    shell.emit("window-visible", false);
    expect(document.documentElement.classList.contains(unseenClass)).toBe(true);
    step(50);
    expect(pending).toBeUndefined();
    shell.emit("window-visible", true);
    expect(document.documentElement.classList.contains(unseenClass)).toBe(false);
    step(100);
    expect(draws).toEqual([0, 100]);
    stop();
  });

  it("waits out a slow field's gap on a timer, asking for no frames meanwhile", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await mount(slowFieldGapMillis);
    step(0);
    expect(pending).toBeUndefined();
    vi.advanceTimersByTime(slowFieldGapMillis);
    const gap = slowFieldGapMillis;
    for (const now of [gap - 10, gap + 1, gap + 50]) step(now);
    expect(draws).toEqual([0, gap + 1]);
    // Hidden while the timer runs: it ends without asking for a frame.
    hidden = true;
    vi.advanceTimersByTime(slowFieldGapMillis);
    expect(pending).toBeUndefined();
  });

  it("rests once nobody has touched the page for a while, and moves again at the next input", async () => {
    vi.useFakeTimers({ toFake: ["performance"] });
    await mount(42, 1000);
    step(0);
    step(50);
    vi.advanceTimersByTime(1001);
    step(100);
    expect(pending).toBeUndefined();
    window.dispatchEvent(new Event("pointermove"));
    step(150);
    expect(draws).toEqual([0, 50, 150]);
  });
});

describe("the sign-in and home fields by the power-saving setting", () => {
  const fields = { "sign-in": SignalCanvas, home: GlowCanvas };
  // [field, "economy" (absent: its default), rests once left alone, rests while the window lacks focus]
  it.each([
    ["sign-in", 0, false, false],
    ["sign-in", 1, true, false],
    ["sign-in", 2, true, true],
    ["home", 0, false, false],
    ["home", 1, true, false],
    ["home", 2, true, true],
    ["home", undefined, true, true],
  ] as const)(
    "the %s field with economy %s: rests when left alone %s, without focus %s",
    async (name, economy, restsAlone, restsUnfocused) => {
      const Field = fields[name];
      vi.useFakeTimers({ toFake: ["performance", "setTimeout", "clearTimeout"] });
      state.prefs = economy === undefined ? {} : { economy };
      const puts = vi.fn();
      vi.mocked(HTMLCanvasElement.prototype.getContext).mockReturnValue({
        putImageData: puts,
      } as unknown as CanvasRenderingContext2D);
      let focused = true;
      vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
      // Whether a frame is drawn over the next gap between frames.
      const drawsNext = () => {
        const before = puts.mock.calls.length;
        vi.advanceTimersByTime(slowFieldGapMillis);
        step(performance.now());
        return puts.mock.calls.length > before;
      };
      await act(() => render(<Field />, root));
      step(performance.now());
      expect(puts).toHaveBeenCalledTimes(1);

      vi.advanceTimersByTime(fieldIdleMillis);
      expect(drawsNext()).toBe(!restsAlone);
      window.dispatchEvent(new Event("pointermove"));
      expect(drawsNext()).toBe(true);

      focused = false;
      window.dispatchEvent(new Event("blur"));
      expect(drawsNext()).toBe(!restsUnfocused);
      focused = true;
      window.dispatchEvent(new Event("focus"));
      expect(drawsNext()).toBe(true);

      // Whatever the setting, nothing is drawn while the page is hidden.
      hidden = true;
      document.dispatchEvent(new Event("visibilitychange"));
      expect(drawsNext()).toBe(false);
    },
  );
});
