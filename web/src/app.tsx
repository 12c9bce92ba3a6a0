import { useEffect, useReducer, useRef, useState } from "preact/hooks";
import { host, insideShell, invokeCommand, listenEvent, windowIsMaximised } from "./api/host";
import { IconButton } from "./components/icon_button";
import { TabBar } from "./components/tab_bar";
import { TitleBar } from "./components/title_bar";
import { SearchPanel } from "./components/search_panel";
import { StationMini } from "./components/station_mini";
import { Dialog } from "./dialogs/dialog";
import { AuthPage } from "./pages/auth";
import { HomePage } from "./pages/home";
import { ArtistsPage } from "./pages/artists";
import { LibraryPage, ListPage } from "./pages/library";
import { SettingsPage } from "./pages/settings";
import { PlaceholderPage } from "./pages/placeholder";
import { toggleLike } from "./state/library";
import { publishNowPlaying } from "./state/now_playing";
import { pref } from "./state/prefs";
import { readSocial, socialPages, socialRefreshMillis } from "./state/social";
import { styleVariables } from "./state/style";
import { openModal, openPage, showToast, state, stateVersion, subscribeState, notifyChange } from "./state/ui_state";
import { player } from "./player/controls";

export const overlayDelayMillis = 150;
export const overlayPublishDelayMillis = 300;

function useUiVersion(): number {
  const [, rerender] = useReducer((n: number, _: number) => n + 1, 0);
  useEffect(() => subscribeState(() => rerender(0)), []);
  return stateVersion();
}

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLButtonElement || target.isContentEditable;
}

function onKey(event: KeyboardEvent): void {
  if (event.key === "Escape") {
    if (state.modal !== "") openModal("");
    else if (state.search) {
      state.search = false;
      notifyChange();
    } else if (state.page === "settings" || state.page === "player") openPage("home");
    return;
  }
  if (state.name === "" || state.modal !== "") return;
  if (event.ctrlKey && (event.key === "k" || event.key === "K")) {
    event.preventDefault();
    player.searchSources("");
    return;
  }
  if (isTextTarget(event.target) || state.station !== null) return;
  if (event.key === " " || event.code === "Space") {
    event.preventDefault();
    player.togglePlay();
  } else if (event.ctrlKey && event.key === "ArrowRight") {
    player.playNext();
  }
}

function onWheel(event: WheelEvent): void {
  const rail = (event.target as Element | null)?.closest?.(".rail, .previews, .mixes");
  if (!(rail instanceof HTMLElement)) return;
  if (Math.abs(event.deltaY) > Math.abs(event.deltaX) && rail.scrollWidth > rail.clientWidth) {
    event.preventDefault();
    rail.scrollLeft += event.deltaY;
  }
}

function PageView({ page }: { page: string }) {
  switch (page) {
    case "auth":
      return <AuthPage />;
    case "home":
      return <HomePage />;
    case "artists":
      return <ArtistsPage />;
    case "library":
      return <LibraryPage />;
    case "list":
      return <ListPage />;
    case "settings":
      return <SettingsPage />;
    default:
      return <PlaceholderPage page={page} />;
  }
}

export function Root() {
  useUiVersion();
  const [maximised, setMaximised] = useState(false);
  const [hidden, setHidden] = useState(typeof document !== "undefined" && document.hidden);
  const mainRef = useRef<HTMLElement>(null);

  useEffect(() => {
    const update = () => {
      setHidden(document.hidden);
      if (insideShell()) void windowIsMaximised().then(setMaximised);
    };
    update();
    window.addEventListener("keydown", onKey);
    window.addEventListener("wheel", onWheel, { passive: false });
    document.addEventListener("visibilitychange", update);
    window.addEventListener("resize", update);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("wheel", onWheel);
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("resize", update);
    };
  }, []);

  useEffect(() => {
    publishNowPlaying();
  }, [state.current, state.playing, state.prefs, state.name, state.lib.Likes]);

  useEffect(() => {
    if (!host()) return;
    let stop: (() => void) | undefined;
    let gone = false;
    void listenEvent("tray-action", (payload) => {
      if (state.name === "") return;
      if (payload === "toggle") player.togglePlay();
      else if (payload === "next") player.playNext();
      else if (payload === "previous") player.playPrevious();
      else if (payload === "favorite" && state.current) toggleLike(state.current);
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  const overlayMode = pref("overlay");
  const wanted = overlayMode !== 0 && (!pref("autoOverlay") || hidden);
  const scale = pref("scale");
  const position = pref("position");
  const width = pref("width");
  const height = pref("height");
  useEffect(() => {
    if (!insideShell()) return;
    const timer = setTimeout(() => {
      const full = overlayMode === 1;
      invokeCommand("overlay", {
        enabled: wanted,
        width: full ? screen.availWidth - 32 : Math.max((width * scale) / 100, 260),
        height: full ? screen.availHeight - 55 : Math.max((height * scale) / 100, 50),
        position,
      })
        .then(() => setTimeout(publishNowPlaying, overlayPublishDelayMillis))
        .catch(showToast);
    }, overlayDelayMillis);
    return () => clearTimeout(timer);
  }, [wanted, overlayMode, scale, position, width, height]);

  const signedIn = state.token !== "";
  useEffect(() => {
    if (!signedIn || !socialPages.includes(state.page)) return;
    const read = () => readSocial().catch(showToast);
    void read();
    const timer = setInterval(read, socialRefreshMillis);
    return () => clearInterval(timer);
  }, [state.page, signedIn]);

  useEffect(() => {
    mainRef.current?.scrollTo({ top: 0, behavior: "instant" });
  }, [state.page, state.section]);

  const miniShown = (state.current !== null || state.station !== null) && state.page !== "player" && state.page !== "artists";
  const classes = ["shell", "pos" + pref("nav"), miniShown ? "withMini" : "", state.name === "" ? "login" : ""].filter(Boolean).join(" ");

  return (
    <div class={classes} style={styleVariables(maximised)}>
      {state.name !== "" && <TabBar />}
      <main ref={mainRef} class={"screen-" + state.page}>
        <PageView page={state.page} />
      </main>
      {miniShown && <MiniPlayer />}
      <TitleBar />
      {state.search && <SearchPanel />}
      {state.modal !== "" && <Dialog />}
      {state.message !== "" && (
        <div class="toast" role="status">
          {state.message}
        </div>
      )}
    </div>
  );
}

function MiniPlayer() {
  const track = state.current;
  if (state.station) {
    return (
      <div class="mini">
        <StationMini />
      </div>
    );
  }
  return (
    <div class="mini">
      <button type="button" class="miniTrack" onClick={() => openPage("player")}>
        <b>{track?.Title ?? ""}</b>
        <span>{track?.Artist ?? ""}</span>
      </button>
      <IconButton label={state.playing ? "Пауза" : "Играть"} onClick={() => player.togglePlay()}>
        <span>{state.playing ? "❚❚" : "▶"}</span>
      </IconButton>
    </div>
  );
}
