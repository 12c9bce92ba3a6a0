import { Dialogs, Sections, type DialogName, type SectionName } from "./names";
import type { SourceId } from "./sources";
import type { Library, PlayableTrack, Profile, SocialFeed, Station, UpdateInfo } from "./types";

export type PageName =
  "auth" | "home" | "artists" | "player" | "library" | "list" | "settings" | "profile" | "friend" | "chat";

interface UiState {
  name: string;
  storageID: string;
  token: string;
  provider: string;
  external: boolean;
  mail: string;
  recovery: string;
  profile: Profile | null;
  shared: boolean;
  sharedOwner: boolean;
  sharedTracks: PlayableTrack[];
  uploadProgress: string;
  page: PageName;
  detail: string;
  section: SectionName;
  tab: number;
  modal: DialogName | "";
  message: string;
  selected: PlayableTrack | null;
  search: boolean;
  query: string;
  source: SourceId;
  results: PlayableTrack[];
  busy: boolean;
  searchError: string;
  history: string[];
  station: Station | null;
  embed: string;
  original: string;
  lib: Library;
  dirty: boolean;
  prefs: Record<string, unknown>;
  social: SocialFeed;
  room: string;
  queue: PlayableTrack[];
  current: PlayableTrack | null;
  playing: boolean;
  loading: boolean;
  repeat: boolean;
  shuffle: boolean;
  cached: Record<string, number>;
  update: UpdateInfo | null;
  updating: boolean;
}

export function emptyLibrary(): Library {
  return { Revision: 0, Artists: [], Likes: [], Albums: [], Tracks: [], Lists: [], Privacy: {} };
}

function initialState(): UiState {
  return {
    name: "",
    storageID: "",
    token: "",
    provider: "",
    external: false,
    mail: "",
    recovery: "",
    profile: null,
    shared: false,
    sharedOwner: false,
    sharedTracks: [],
    uploadProgress: "",
    page: "auth",
    detail: "",
    section: Sections.general,
    tab: 1,
    modal: "",
    message: "",
    selected: null,
    search: false,
    query: "",
    source: "all",
    results: [],
    busy: false,
    searchError: "",
    history: [],
    station: null,
    embed: "",
    original: "",
    lib: emptyLibrary(),
    dirty: false,
    prefs: {},
    social: { all: [], friends: [], messages: [], monthly: [], requests: [], themes: [] },
    room: "",
    queue: [],
    current: null,
    playing: false,
    loading: false,
    repeat: false,
    shuffle: false,
    cached: {},
    update: null,
    updating: false,
  };
}

// The one record every view reads; operations write fields and then notify.
export const state: UiState = initialState();

let version = 0;

// Callbacks told of every change, each kept until it unsubscribes.
function listeners() {
  const callbacks = new Set<() => void>();
  return {
    subscribe(callback: () => void): () => void {
      callbacks.add(callback);
      return () => callbacks.delete(callback);
    },
    notify(): void {
      version += 1;
      for (const callback of [...callbacks]) callback();
    },
    clear: () => callbacks.clear(),
  };
}

const changes = listeners();
// A key typed in the open search, or its hits arriving, change only what the
// search panel shows: the panel alone renders again, not the page behind it.
const searches = listeners();

export function stateVersion(): number {
  return version;
}

export const subscribeState = changes.subscribe;
export const notifyChange = changes.notify;
export const subscribeSearch = searches.subscribe;
export const notifySearch = searches.notify;

const toastMillis = 3600;
let toastTimer: ReturnType<typeof setTimeout> | undefined;

export function showToast(value: unknown): void {
  state.message = value instanceof Error ? value.message : String(value);
  if (toastTimer !== undefined) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = undefined;
    state.message = "";
    notifyChange();
  }, toastMillis);
  notifyChange();
}

export function openPage(page: PageName, detail = ""): void {
  if (page !== "player") state.embed = "";
  state.page = page;
  state.detail = detail;
  state.search = false;
  state.modal = "";
  notifyChange();
}

export function openModal(name: DialogName | ""): void {
  state.modal = name;
  notifyChange();
}

// The dialogs that add a track to a playlist take it from `selected`; null clears it.
export function openTrackDialog(
  name: typeof Dialogs.addToPlaylist | typeof Dialogs.newPlaylist,
  track: PlayableTrack | null,
): void {
  state.selected = track;
  openModal(name);
}

// Closing forgets the recovery code shown once and the track a dialog was opened for.
export function closeDialog(): void {
  state.recovery = "";
  state.selected = null;
  openModal("");
}

export function closeSearch(): void {
  state.search = false;
  notifyChange();
}

export function openTab(tab: number): void {
  state.tab = tab;
  notifyChange();
}

export function openSection(section: SectionName): void {
  state.section = section;
  notifyChange();
}

// Tests start from a fresh page; the running page never calls this.
export function resetStateForTests(): void {
  Object.assign(state, initialState());
  if (toastTimer !== undefined) clearTimeout(toastTimer);
  toastTimer = undefined;
  changes.clear();
  searches.clear();
  version = 0;
}
