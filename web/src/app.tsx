import { useRef } from "preact/hooks";
import { PlayerView } from "./components/player_view";
import { SearchPanel } from "./pages/search_panel";
import { TabBar } from "./components/tab_bar";
import { TitleBar } from "./components/title_bar";
import { useUiVersion } from "./components/ui_version";
import { Dialog } from "./dialogs/dialog";
import { ArtistsPage } from "./pages/artists";
import { AuthPage } from "./pages/auth";
import { ChatPage } from "./pages/chat";
import { FriendPage } from "./pages/friend";
import { HomePage } from "./pages/home";
import { LibraryPage, ListPage } from "./pages/library";
import { PlaceholderPage } from "./pages/placeholder";
import { ProfilePage } from "./pages/profile";
import { PlayerPage } from "./pages/player";
import { SettingsPage } from "./pages/settings/page";
import {
  useNowPlayingFanOut,
  useOverlayWindow,
  usePageKeys,
  useScrollToTop,
  useSocialRefresh,
  useSystemScheme,
  useTrayActions,
  useWindowState,
} from "./root_hooks";
import { pref } from "./state/core/prefs";
import { backgroundPicture, styleVariables } from "./state/look/style";
import { state } from "./state/core/ui_state";
import "./styles/shell.css";
import "./styles/appearance.css";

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
    case "profile":
      return <ProfilePage />;
    case "friend":
      return <FriendPage />;
    case "chat":
      return <ChatPage />;
    case "player":
      return <PlayerPage />;
    default:
      return <PlaceholderPage page={page} />;
  }
}

export function Root() {
  useUiVersion();
  const mainRef = useRef<HTMLElement>(null);
  const { hidden, maximised } = useWindowState();
  usePageKeys();
  useNowPlayingFanOut();
  useTrayActions();
  useOverlayWindow(hidden);
  useSocialRefresh();
  useScrollToTop(mainRef);
  useSystemScheme();

  const miniShown =
    (state.current !== null || state.station !== null) && state.page !== "player" && state.page !== "artists";
  const classes = [
    "shell",
    "pos" + pref("nav"),
    miniShown ? "withMini miniEdge" + pref("edge") : "",
    state.name === "" ? "login" : "",
    backgroundPicture() ? "picture" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return (
    <div class={classes} style={styleVariables(maximised)}>
      {state.name !== "" && <TabBar />}
      <main ref={mainRef} class={"screen-" + state.page}>
        <PageView page={state.page} />
      </main>
      {miniShown && <PlayerView />}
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
