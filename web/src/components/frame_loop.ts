import { useEffect, useRef } from "preact/hooks";
import { followPageSeen, pageSeen } from "../state/shell/visibility";
import { prefersReducedMotion } from "./media_hooks";

interface FrameRules {
  // Shortest time between two frames.
  gapMillis: number;
  // Whether to rest while the window lacks focus once a frame is drawn.
  restUnfocused?: () => boolean;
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
    const resting = () => drawn && !!rules.restUnfocused?.() && !document.hasFocus();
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
      if (wanted()) request = requestAnimationFrame(frame);
    };
    const wake = () => {
      if (request === 0 && wanted()) request = requestAnimationFrame(frame);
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
    const woken = once ? redraw : wake;
    document.addEventListener("visibilitychange", wake);
    const unfollow = followPageSeen(wake);
    addEventListener("focus", wake);
    addEventListener("resize", woken);
    wake();
    return () => {
      cancelAnimationFrame(request);
      observers.forEach((o) => o.disconnect());
      document.removeEventListener("visibilitychange", wake);
      unfollow();
      removeEventListener("focus", wake);
      removeEventListener("resize", woken);
    };
  }, []);
  return canvas;
}
