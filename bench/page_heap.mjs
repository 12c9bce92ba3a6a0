// The page's JS heap peak during a run, sampled inside the page every 20 ms,
// so that measuring puts no traffic on the browser while the run goes. Needs a
// browser launched with "--enable-precise-memory-info" (and "--js-flags=--expose-gc"
// for a collected start).

// Starts sampling the heap; stopHeapWatch() answers the peak above the level at start.
export function startHeapWatch(page) {
  return page.evaluate(() => {
    window.gc?.();
    const base = performance.memory.usedJSHeapSize;
    window.__heap = { base, peak: base, timer: setInterval(() => (window.__heap.peak = Math.max(window.__heap.peak, performance.memory.usedJSHeapSize)), 20) };
  });
}

export function stopHeapWatch(page) {
  return page.evaluate(() => {
    clearInterval(window.__heap.timer);
    window.__heap.peak = Math.max(window.__heap.peak, performance.memory.usedJSHeapSize);
    return window.__heap.peak - window.__heap.base;
  });
}

export const heapWatchSwitches = ["--enable-precise-memory-info", "--js-flags=--expose-gc"];
