import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFrameLoop } from "./frame_loop";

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

function Canvas() {
  const canvas = useFrameLoop((_context, _canvas, now) => draws.push(now), {
    gapMillis: 42,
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
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const mount = () => act(() => render(<Canvas />, root));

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
});
