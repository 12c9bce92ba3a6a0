import { useEffect, useRef } from "preact/hooks";
import { pref } from "../state/core/prefs";
import { followPageSeen, pageSeen } from "../state/shell/visibility";
import { prefersReducedMotion } from "./media_hooks";

// The dot fields drift a few pixels a second: twelve frames a second keep them
// moving smoothly enough. Without a GPU every frame the page draws costs a
// copy of the whole window through the processor, however little changed, so
// where the user asked for fewer effects the fields also come to rest once
// nobody has moved the pointer or pressed a key for a while, and move again at
// the next input. With power saving off they draw whenever their page shows.
export const slowFieldGapMillis = 83;
export const fieldIdleMillis = 15000;
const inputs = ["pointermove", "pointerdown", "keydown", "wheel"];

// Power saving: 0 "Выключено", 1 "При сворачивании", 2 "В фоне".
const economyOff = 0;
const economyInBackground = 2;

// Read at every frame, so a change of the setting holds from the next one.
export const fieldRest = {
  restIdleMillis: fieldIdleMillis,
  restIdle: () => pref("economy") !== economyOff,
  // In "В фоне" the fields rest while the window has no focus too.
  restUnfocused: () => pref("economy") === economyInBackground && !prefersReducedMotion(),
} satisfies Partial<FrameRules>;

// A display frame; a wait of more than two of them is spent on a timer rather
// than on frames asked for and skipped.
const frameMillis = 17;

interface FrameRules {
  // Shortest time between two frames.
  gapMillis: number;
  // Whether to rest while the window lacks focus once a frame is drawn.
  restUnfocused?: () => boolean;
  // Rest once a frame is drawn and no input came for this long, while
  // `restIdle` (when given) says so.
  restIdleMillis?: number;
  restIdle?: () => boolean;
  // An element whose layout the frame depends on: with reduced motion, a
  // change beneath it (size, children, text) draws the one frame again.
  follow?: (canvas: HTMLCanvasElement) => Element | null | undefined;
}

// Draws a canvas at most once per gap; nothing while nobody sees the page
// (hidden, or its window minimised, in the tray, covered) or the canvas is out
// of view, and with reduced motion only the first frame. While nothing is to
// be drawn no frame is even asked for.
export function useFrameLoop(
  draw: (context: CanvasRenderingContext2D, canvas: HTMLCanvasElement, now: number) => void,
  rules: FrameRules,
) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const target = canvas.current;
    const context = target?.getContext("2d");
    if (!target || !context) return;
    const once = prefersReducedMotion();
    let last = -Infinity;
    let drawn = false;
    let stale = false;
    let inView = true;
    let request = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastInput = performance.now();
    const idle = () =>
      rules.restIdleMillis !== undefined &&
      (rules.restIdle?.() ?? true) &&
      performance.now() - lastInput > rules.restIdleMillis;
    const resting = () => drawn && ((!!rules.restUnfocused?.() && !document.hasFocus()) || idle());
    const wanted = () => pageSeen() && inView && (once ? !drawn || stale : !resting());
    const frame = (now: number) => {
      request = 0;
      if (!wanted()) return;
      if (now - last >= rules.gapMillis) {
        last = now;
        stale = false;
        draw(context, target, now);
        drawn = true;
      }
      if (!wanted()) return;
      const wait = last + rules.gapMillis - now - frameMillis;
      if (wait > 2 * frameMillis)
        timer = setTimeout(() => {
          timer = undefined;
          wake();
        }, wait);
      else request = requestAnimationFrame(frame);
    };
    const wake = () => {
      if (request === 0 && timer === undefined && wanted()) request = requestAnimationFrame(frame);
    };
    const redraw = () => {
      stale = true;
      wake();
    };
    const observers: { disconnect(): void }[] = [];
    if (typeof IntersectionObserver === "function") {
      const view = new IntersectionObserver((entries) => {
        inView = entries[entries.length - 1].isIntersecting;
        wake();
      });
      view.observe(target);
      observers.push(view);
    }
    const followed = once ? rules.follow?.(target) : undefined;
    if (followed) {
      if (typeof ResizeObserver === "function") {
        const sizes = new ResizeObserver(redraw);
        sizes.observe(followed);
        observers.push(sizes);
      }
      const changes = new MutationObserver(redraw);
      changes.observe(followed, { childList: true, subtree: true, characterData: true });
      observers.push(changes);
    }
    const input = () => {
      lastInput = performance.now();
      wake();
    };
    const idleInputs = rules.restIdleMillis !== undefined && !once ? inputs : [];
    for (const kind of idleInputs) addEventListener(kind, input, { passive: true });
    const woken = once ? redraw : wake;
    document.addEventListener("visibilitychange", wake);
    const unfollow = followPageSeen(wake);
    addEventListener("focus", wake);
    addEventListener("resize", woken);
    wake();
    return () => {
      cancelAnimationFrame(request);
      clearTimeout(timer);
      for (const kind of idleInputs) removeEventListener(kind, input);
      observers.forEach((o) => o.disconnect());
      document.removeEventListener("visibilitychange", wake);
      unfollow();
      removeEventListener("focus", wake);
      removeEventListener("resize", woken);
    };
  }, []);
  return canvas;
}
