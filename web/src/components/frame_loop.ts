import { useEffect, useRef } from "preact/hooks";
import { prefersReducedMotion } from "./media_hooks";

export interface FrameRules {
  // Shortest time between two frames.
  gapMillis: number;
  // Whether to rest while the window lacks focus once a frame is drawn.
  restUnfocused?: () => boolean;
}

// Draws a canvas at most once per gap and never while the page is hidden; with
// reduced motion only the first frame is drawn.
export function useFrameLoop(draw: (context: CanvasRenderingContext2D, canvas: HTMLCanvasElement, now: number) => void, rules: FrameRules) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const target = canvas.current;
    const context = target?.getContext("2d");
    if (!target || !context) return;
    const once = prefersReducedMotion();
    let last = -Infinity;
    let drawn = false;
    let request = 0;
    const frame = (now: number) => {
      request = requestAnimationFrame(frame);
      if (document.hidden || now - last < rules.gapMillis) return;
      if (drawn && rules.restUnfocused?.() && !document.hasFocus()) return;
      last = now;
      draw(context, target, now);
      drawn = true;
      if (once) cancelAnimationFrame(request);
    };
    request = requestAnimationFrame(frame);
    return () => cancelAnimationFrame(request);
  }, []);
  return canvas;
}
