import { useLayoutEffect, useRef, useState } from "preact/hooks";

// Every track list renders only the rows near the visible part of its
// scrolling area, and blank space of the same height stands for the rest, so
// the scroll bar, the scroll position and the page's height stay as if every
// row were there. Rows of a list are all of one height.
//
// Rows rendered before the list is first measured: more than a tall window shows.
const firstRows = 30;
// Rows kept rendered beyond each edge of the visible part.
const spareRows = 12;
// The rendered range moves in steps of this many rows, so a scroll renders
// again every few rows rather than on every frame.
const stepRows = 8;

interface RowWindow {
  ref: { current: HTMLDivElement | null };
  start: number;
  end: number;
  // Blank space before and after the rendered rows, in pixels.
  before: number;
  after: number;
}

interface Range {
  start: number;
  end: number;
  pitch: number;
}

function scrollingParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

// The rows in or near the visible part, in whole steps; at least the first
// rows, so a short list is rendered whole wherever it stands.
export function rowRange(count: number, top: number, height: number, pitch: number): Range {
  const first = Math.floor(Math.floor(-top / pitch - spareRows) / stepRows) * stepRows;
  const last = Math.ceil(Math.ceil((height - top) / pitch + spareRows) / stepRows) * stepRows;
  const start = Math.min(Math.max(0, first), count);
  const end = Math.min(count, Math.max(last, start + firstRows));
  return { start, end, pitch };
}

// The list is measured only where layout is already up to date: in the
// scroll event, at the frame's start, and when a resize observer reports
// (after layout). Reading layout after a write would lay the page out twice.
export function useRowWindow(count: number): RowWindow {
  const ref = useRef<HTMLDivElement>(null);
  const [range, setRange] = useState<Range>({ start: 0, end: firstRows, pitch: 0 });

  useLayoutEffect(() => {
    const list = ref.current;
    if (!list || typeof ResizeObserver === "undefined") return;
    let scroller: HTMLElement | null | undefined;
    let pitch = 0;
    const measure = (resized: boolean) => {
      if (scroller === undefined) scroller = scrollingParent(list);
      if (resized || pitch === 0) {
        const row = list.querySelector<HTMLElement>(":scope > .row");
        if (!row) return;
        pitch = row.offsetHeight + (parseFloat(getComputedStyle(list).rowGap) || 0);
      }
      if (!(pitch > 0)) return;
      const top = list.getBoundingClientRect().top - (scroller ? scroller.getBoundingClientRect().top : 0);
      const height = scroller ? scroller.clientHeight : window.innerHeight;
      const next = rowRange(count, top, height, pitch);
      setRange((old) => (old.start === next.start && old.end === next.end && old.pitch === pitch ? old : next));
    };
    const scrolled = () => measure(false);
    let target: HTMLElement | Window | undefined;
    // The scrolling area is known once styles are, at the first report.
    const listen = () => {
      if (scroller === undefined) scroller = scrollingParent(list);
      target = scroller ?? window;
      if (scroller) observer.observe(scroller);
      target.addEventListener("scroll", scrolled, { passive: true });
      if (!scroller) window.addEventListener("resize", scrolled);
    };
    const observer = new ResizeObserver(() => {
      if (!target) listen();
      measure(true);
    });
    observer.observe(list);
    return () => {
      observer.disconnect();
      target?.removeEventListener("scroll", scrolled);
      window.removeEventListener("resize", scrolled);
    };
  }, [count]);

  const end = Math.min(count, range.end);
  const start = Math.min(range.start, end);
  return { ref, start, end, before: start * range.pitch, after: (count - end) * range.pitch };
}
