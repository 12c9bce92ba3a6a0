import { useLayoutEffect, useRef, useState } from "preact/hooks";

// Lists up to this length render every row; longer ones (a library of 10,000
// tracks) render the rows near the visible part of their scrolling area, and
// blank space of the same height stands for the rest, so the scroll bar, the
// scroll position and the page's height stay as if every row were there.
const fullListLimit = 500;
const firstRows = 40;
const spareRows = 20;

interface RowWindow {
  ref: { current: HTMLDivElement | null };
  start: number;
  end: number;
  // Blank space before and after the rendered rows, in pixels.
  before: number;
  after: number;
}

function scrollingParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

export function useRowWindow(count: number): RowWindow {
  const ref = useRef<HTMLDivElement>(null);
  const windowed = count > fullListLimit;
  const [range, setRange] = useState({ start: 0, end: firstRows, pitch: 0 });

  useLayoutEffect(() => {
    const list = ref.current;
    if (!windowed || !list) return;
    const scroller = scrollingParent(list);
    let frame = 0;
    const update = () => {
      frame = 0;
      const row = list.querySelector<HTMLElement>(":scope > .row");
      if (!row) return;
      const gap = parseFloat(getComputedStyle(list).rowGap) || 0;
      const pitch = row.getBoundingClientRect().height + gap;
      if (!(pitch > 0)) return;
      const top = list.getBoundingClientRect().top - (scroller ? scroller.getBoundingClientRect().top : 0);
      const height = scroller ? scroller.clientHeight : window.innerHeight;
      const start = Math.max(0, Math.floor(-top / pitch) - spareRows);
      const end = Math.min(count, Math.ceil((height - top) / pitch) + spareRows);
      setRange((old) =>
        old.start === start && old.end === end && old.pitch === pitch
          ? old
          : { start, end: Math.max(end, start + 1), pitch },
      );
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(update);
    };
    update();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    return () => {
      target.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [windowed, count]);

  if (!windowed) return { ref, start: 0, end: count, before: 0, after: 0 };
  const end = Math.min(count, range.end);
  const start = Math.min(range.start, end);
  return { ref, start, end, before: start * range.pitch, after: (count - end) * range.pitch };
}
