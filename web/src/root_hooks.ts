import { useEffect, useReducer, useState } from "preact/hooks";
import { publishNowPlaying } from "./state/shell/now_playing";
import { overlayDelayMillis, overlayRequest, sendOverlay } from "./state/shell/overlay";
import { playNext, togglePlay } from "./state/player/queue";
import { searchSources } from "./state/search/search";
import { lightSchemeQuery } from "./state/look/style";
import { postSocial, socialPages, socialRefreshMillis } from "./state/social/social";
import { listenTrayActions } from "./state/shell/tray";
import { closeDialog, closeSearch, openPage, showToast, state } from "./state/core/ui_state";
import { insideShell, windowIsMaximised } from "./state/shell/window";

// The root component's long-running effects, one hook each.

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLButtonElement ||
    target.isContentEditable
  );
}

function onKey(event: KeyboardEvent): void {
  if (event.key === "Escape") {
    if (state.modal !== "") closeDialog();
    else if (state.search) closeSearch();
    else if (state.page === "settings" || state.page === "player") openPage("home");
    return;
  }
  if (state.name === "" || state.modal !== "") return;
  if (event.ctrlKey && (event.key === "k" || event.key === "K")) {
    event.preventDefault();
    searchSources("");
    return;
  }
  if (isTextTarget(event.target) || state.station !== null) return;
  if (event.key === " " || event.code === "Space") {
    event.preventDefault();
    togglePlay();
  } else if (event.ctrlKey && event.key === "ArrowRight") {
    playNext();
  }
}

// A vertical wheel over a sideways rail scrolls the rail.
function onWheel(event: WheelEvent): void {
  const rail = (event.target as Element | null)?.closest?.(".rail, .previews, .mixes");
  if (!(rail instanceof HTMLElement)) return;
  if (Math.abs(event.deltaY) > Math.abs(event.deltaX) && rail.scrollWidth > rail.clientWidth) {
    event.preventDefault();
    rail.scrollLeft += event.deltaY;
  }
}

export function usePageKeys(): void {
  useEffect(() => {
    window.addEventListener("keydown", onKey);
    window.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("wheel", onWheel);
    };
  }, []);
}

// Whether the page is hidden and the window maximised, kept current.
export function useWindowState(): { hidden: boolean; maximised: boolean } {
  const [maximised, setMaximised] = useState(false);
  const [hidden, setHidden] = useState(typeof document !== "undefined" && document.hidden);
  useEffect(() => {
    const update = () => {
      setHidden(document.hidden);
      if (insideShell()) void windowIsMaximised().then(setMaximised);
    };
    update();
    document.addEventListener("visibilitychange", update);
    window.addEventListener("resize", update);
    return () => {
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("resize", update);
    };
  }, []);
  return { hidden, maximised };
}

export function useNowPlayingFanOut(): void {
  useEffect(() => {
    publishNowPlaying();
  }, [state.current, state.playing, state.prefs, state.name, state.lib.Likes]);
}

export function useTrayActions(): void {
  useEffect(() => (insideShell() ? listenTrayActions() : undefined), []);
}

// Quick changes send one command: each restarts the wait.
export function useOverlayWindow(pageHidden: boolean): void {
  const request = overlayRequest(pageHidden);
  useEffect(() => {
    if (!insideShell()) return;
    const timer = setTimeout(() => sendOverlay(request), overlayDelayMillis);
    return () => clearTimeout(timer);
  }, [request.enabled, request.mode, request.scale, request.position, request.width, request.height]);
}

export function useSocialRefresh(): void {
  const signedIn = state.token !== "";
  useEffect(() => {
    if (!signedIn || !socialPages.includes(state.page)) return;
    const read = () => postSocial().catch(showToast);
    void read();
    const timer = setInterval(read, socialRefreshMillis);
    return () => clearInterval(timer);
  }, [state.page, signedIn]);
}

export function useScrollToTop(main: { current: HTMLElement | null }): void {
  useEffect(() => {
    main.current?.scrollTo({ top: 0, behavior: "instant" });
  }, [state.page, state.section]);
}

// The system theme follows the system's colour scheme as it changes.
export function useSystemScheme(): void {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const query = matchMedia(lightSchemeQuery);
    const update = () => rerender(0);
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, []);
}
