import { JsonText } from "../../api/client";
import { saveToCache } from "../core/bindings";
import { libraryText } from "./library_text";
import { refusedChange, validLibrary } from "./library_rules";
import { parseStoredObject, pref } from "../core/prefs";
import { apiRequest } from "../core/requests";
import { writeSide } from "../core/side_records";
import type { Library, PlayableTrack, Playlist, Track } from "../core/types";
import { emptyLibrary, notifyChange, openModal, showToast, state } from "../core/ui_state";

const guestLibraryText = "Гостевая медиатека хранится на этом устройстве";
const replaceQuestion = "Заменить несохранённые изменения версией с сервера?";
const libraryUpdated = "Медиатека обновлена";

export function libraryKey(storageID: string): string {
  return "library:" + storageID;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);

function tracksOf(v: unknown): Track[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((t) => typeof t === "object" && t !== null && typeof t.ID === "string")
    .map((t) => ({ ID: t.ID, Title: text(t.Title), Artist: text(t.Artist), Album: text(t.Album) }));
}

function listsOf(v: unknown): Playlist[] {
  if (!Array.isArray(v)) return [];
  return v.filter((l) => typeof l === "object" && l !== null).map((l) => ({ Name: text(l.Name), IDs: strings(l.IDs) }));
}

function privacyOf(v: unknown): Record<string, number> {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return {};
  return Object.fromEntries(Object.entries(v).filter(([, n]) => typeof n === "number"));
}

// Any parsed value becomes a library; members that are absent, null or of the
// wrong shape take the empty library's value.
export function normaliseLibrary(value: unknown): Library {
  const v = (typeof value === "object" && value !== null && !Array.isArray(value) ? value : {}) as Record<
    string,
    unknown
  >;
  const empty = emptyLibrary();
  return {
    Revision: typeof v.Revision === "number" && Number.isInteger(v.Revision) ? v.Revision : empty.Revision,
    Artists: strings(v.Artists),
    Likes: strings(v.Likes),
    Albums: strings(v.Albums),
    Tracks: tracksOf(v.Tracks),
    Lists: listsOf(v.Lists),
    Privacy: privacyOf(v.Privacy),
  };
}

export function readLocalLibrary(storageID: string): { lib: Library; damaged: boolean } {
  const parsed = parseStoredObject(localStorage.getItem(libraryKey(storageID)));
  return { lib: normaliseLibrary(parsed.value), damaged: parsed.damaged };
}

function writeLocalCopy(): void {
  localStorage.setItem(libraryKey(state.storageID), libraryText(state.lib));
}

// A large library's copy (up to about 1 MB of JSON) is written and uploaded
// after the press that changed it has been drawn: encoding and storing it
// would hold the frame that shows the change. A small one's costs nothing and
// is written at once.
export const deferredTracks = 500;

// Once the client is ending nothing waits for a frame any more.
let ending = false;

const deferPersist = () => !ending && state.lib.Tracks.length >= deferredTracks;

// The frame waits under way; an ending client ends them at once.
const frameWaits = new Set<() => void>();

// Resolves once the next frame has been drawn, or soon when no frame comes
// (a hidden page draws none).
function afterPaint(): Promise<void> {
  return new Promise((done) => {
    const finish = () => {
      clearTimeout(fallback);
      frameWaits.delete(finish);
      done();
    };
    const fallback = setTimeout(finish, 100);
    frameWaits.add(finish);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      setTimeout(finish, 0);
    });
  });
}

let localWrite: Promise<void> = Promise.resolve();
let writePending = false;

function writeLocalNow(): void {
  writePending = false;
  try {
    writeLocalCopy();
  } catch (error) {
    showToast(error);
  }
}

// The local copy of the newest library: at once, or one write after the frame
// for any number of changes before it.
function writeLocal(): void {
  if (!deferPersist()) return writeLocalNow();
  if (writePending) return;
  writePending = true;
  localWrite = afterPaint().then(() => {
    if (writePending) writeLocalNow();
  });
}

// A page closed before its deferred write still keeps the change.
if (typeof window !== "undefined") {
  window.addEventListener("pagehide", () => writePending && writeLocalNow());
  document.addEventListener("visibilitychange", () => document.hidden && writePending && writeLocalNow());
}

let uploadChain: Promise<void> = Promise.resolve();
let uploading = false;
// The newest library not uploaded yet. A library is replaced on every change,
// never edited (but for the revision an upload returns), so holding it holds
// that state; changes made during an upload make one upload after it, of the
// newest library, as only that one matters.
let waiting: Library | null = null;

export async function uploadsSettled(): Promise<void> {
  await uploadChain;
  // An upload that ended schedules a write of its own.
  await localWrite;
}

// The client is ending: the local copy waiting for a frame is written now, an
// upload waiting for one starts now, and every later write is made at once.
// Resolves once the uploads have settled; the shell waits for that a while at
// most.
export function settleBeforeEnd(): Promise<void> {
  ending = true;
  if (writePending) writeLocalNow();
  for (const finish of [...frameWaits]) finish();
  return uploadsSettled();
}

// Sends the library with the revision the last accepted upload returned.
async function uploadLibrary(lib: Library): Promise<void> {
  try {
    const revision = await apiRequest<number>("library", new JsonText(libraryText(lib, state.lib.Revision)), "PUT");
    state.lib.Revision = revision;
    state.dirty = waiting !== null;
  } catch (error) {
    state.dirty = true;
    showToast(error);
    return;
  } finally {
    notifyChange();
  }
  // The returned revision is kept with the local copy, one write with any
  // change made meanwhile, and for a large library after the next frame.
  writeLocal();
}

async function sendUploads(deferred: boolean): Promise<void> {
  if (deferred) await afterPaint();
  while (waiting !== null) {
    const lib = waiting;
    waiting = null;
    await uploadLibrary(lib);
  }
  uploading = false;
}

export function pushLibrary(): void {
  writeLocal();
  if (state.token !== "") {
    state.dirty = true;
    waiting = state.lib;
    if (!uploading) {
      uploading = true;
      uploadChain = sendUploads(deferPersist());
    }
  }
  notifyChange();
}

// A change edits a draft: new containers holding the same track references
// and strings (neither is ever edited in place), far cheaper than a deep copy
// of 10,000 tracks.
function draftLibrary(lib: Library): Library {
  return {
    Revision: lib.Revision,
    Artists: [...lib.Artists],
    Likes: [...lib.Likes],
    Albums: [...lib.Albums],
    Tracks: [...lib.Tracks],
    Lists: lib.Lists.map((l) => ({ Name: l.Name, IDs: [...l.IDs] })),
    Privacy: { ...lib.Privacy },
  };
}

const sameItems = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((v, i) => v === b[i]);

// Members the change left as they were take back the old arrays, so what is
// worked out per array (ID sets, track lists) lasts across changes.
function keepUnchanged(old: Library, next: Library): void {
  if (sameItems(old.Artists, next.Artists)) next.Artists = old.Artists;
  if (sameItems(old.Likes, next.Likes)) next.Likes = old.Likes;
  if (sameItems(old.Albums, next.Albums)) next.Albums = old.Albums;
  if (sameItems(old.Tracks, next.Tracks)) next.Tracks = old.Tracks;
  next.Lists = next.Lists.map((list, i) => {
    const was = old.Lists[i];
    return was && was.Name === list.Name && sameItems(was.IDs, list.IDs) ? was : list;
  });
  if (sameItems(old.Lists, next.Lists)) next.Lists = old.Lists;
}

// Replaces the library only with one the server will accept, then pushes it;
// whether it did.
export function tryLibraryChange(change: (next: Library) => void): boolean {
  const next = draftLibrary(state.lib);
  change(next);
  keepUnchanged(state.lib, next);
  if (!validLibrary(next, state.lib)) return false;
  state.lib = next;
  pushLibrary();
  return true;
}

// The same, with the refusal shown.
export function applyLibraryChange(change: (next: Library) => void): boolean {
  if (tryLibraryChange(change)) return true;
  showToast(refusedChange);
  return false;
}

// A privacy choice lives in the library and travels with it.
export function setPrivacy(key: string, choice: number): void {
  applyLibraryChange((next) => {
    next.Privacy[key] = choice;
  });
}

export let confirmQuestion: (question: string) => boolean = (question) => window.confirm(question);

export function setConfirmForTests(ask: (question: string) => boolean): void {
  confirmQuestion = ask;
}

export async function pullLibrary(): Promise<void> {
  if (state.token === "") {
    showToast(guestLibraryText);
    return;
  }
  await uploadsSettled();
  if (state.dirty && !confirmQuestion(replaceQuestion)) return;
  const answer = await apiRequest("library");
  state.lib = normaliseLibrary(answer);
  state.dirty = false;
  writeLocalCopy();
  showToast(libraryUpdated);
}

function trackRef(track: PlayableTrack): Track {
  return { ID: track.ID, Title: track.Title, Artist: track.Artist, Album: track.Album };
}

export function addTrackRef(lib: Library, track: PlayableTrack): void {
  if (!lib.Tracks.some((t) => t.ID === track.ID)) lib.Tracks.push(trackRef(track));
  if (track.Format)
    writeSide(
      "codec:",
      track.ID,
      JSON.stringify({ Format: track.Format, SampleRate: track.SampleRate, Bits: track.Bits }),
    );
  if (typeof track.link === "string" && track.link !== "") writeSide("link:", track.ID, track.link);
  if (typeof track.art === "string" && track.art !== "" && !track.art.startsWith("/"))
    writeSide("art:", track.ID, track.art);
}

function toggleInList<T>(list: T[], value: T): T[] {
  return list.includes(value) ? list.filter((v) => v !== value) : [...list, value];
}

function cacheTrack(track: PlayableTrack): void {
  saveToCache(track).catch(showToast);
}

export function toggleLike(track: PlayableTrack): void {
  let liked = false;
  const applied = applyLibraryChange((lib) => {
    addTrackRef(lib, track);
    lib.Likes = toggleInList(lib.Likes, track.ID);
    liked = lib.Likes.includes(track.ID);
  });
  if (applied && liked && pref("cache") && pref("cacheLike")) cacheTrack(track);
}

export function toggleAlbum(track: PlayableTrack): void {
  applyLibraryChange((lib) => {
    addTrackRef(lib, track);
    lib.Albums = toggleInList(lib.Albums, track.ID);
  });
}

export function toggleArtist(name: string): void {
  applyLibraryChange((lib) => {
    lib.Artists = toggleInList(lib.Artists, name);
  });
}

// Returns whether the library took the change; a refusal has shown its toast.
function addToPlaylistChange(name: string, track: PlayableTrack, create: boolean): boolean {
  let added = false;
  const applied = applyLibraryChange((lib) => {
    if (create) lib.Lists.push({ Name: name, IDs: [] });
    addTrackRef(lib, track);
    for (const list of lib.Lists.filter((l) => l.Name === name).slice(0, 1)) {
      if (!list.IDs.includes(track.ID)) {
        added = true;
        list.IDs = pref("append") === 1 ? [...list.IDs, track.ID] : [track.ID, ...list.IDs];
      }
    }
  });
  if (!applied) return false;
  if (added && pref("cache") && pref("cacheList")) cacheTrack(track);
  openModal("");
  showToast(`Сохранено в «${name}»`);
  return true;
}

export function addToPlaylist(name: string, track: PlayableTrack): boolean {
  return addToPlaylistChange(name, track, false);
}

export function createPlaylist(name: string, track?: PlayableTrack | null): boolean {
  if (track) return addToPlaylistChange(name, track, true);
  return applyLibraryChange((lib) => void lib.Lists.push({ Name: name, IDs: [] }));
}

// The names the library's own lists use; a playlist cannot take them.
const reservedListNames: readonly string[] = ["Любимые", "Скачанные"];
const otherNameText = "Введите другое название";

// The dialog's new playlist: the name is checked first, then the selected track
// goes in. A name or change the library refuses fails, so the dialog stays with
// its input and its track.
export function submitNewPlaylist(name: string): void {
  if (name === "" || reservedListNames.includes(name) || state.lib.Lists.some((l) => l.Name === name)) {
    throw new Error(otherNameText);
  }
  if (!createPlaylist(name, state.selected)) throw new Error(refusedChange);
  state.selected = null;
}

export function removeFromPlaylist(name: string, trackID: string): void {
  applyLibraryChange((lib) => {
    for (const list of lib.Lists) if (list.Name === name) list.IDs = list.IDs.filter((id) => id !== trackID);
  });
}

export function deletePlaylist(name: string): void {
  applyLibraryChange((lib) => {
    lib.Lists = lib.Lists.filter((l) => l.Name !== name);
  });
}

export function resetLibraryForTests(): void {
  uploadChain = Promise.resolve();
  uploading = false;
  waiting = null;
  localWrite = Promise.resolve();
  writePending = false;
  ending = false;
  frameWaits.clear();
  confirmQuestion = (question) => window.confirm(question);
}

// Whether an ID list of the library holds an ID; every row asks, so each list
// is turned into a set once (lists are replaced on change, never edited).
const idSets = new WeakMap<readonly string[], Set<string>>();

export function listHolds(list: readonly string[], id: string): boolean {
  let ids = idSets.get(list);
  if (!ids) {
    ids = new Set(list);
    idSets.set(list, ids);
  }
  return ids.has(id);
}
