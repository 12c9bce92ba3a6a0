import type { Library, Playlist, Track } from "../core/types";

// The library's JSON text, the same as JSON.stringify writes it, made from parts
// kept per track reference, per playlist and per array. A library is replaced
// on every change and never edited (but for its revision), and a change keeps
// the arrays and playlists it leaves alone, so a like at 10,000 tracks encodes
// the likes again and joins the kept parts, instead of every track. Joined
// texts are ropes: nothing is copied until the text is written or sent.

const trackTexts = new WeakMap<Track, string>();
const listTexts = new WeakMap<Playlist, string>();
const arrayTexts = new WeakMap<readonly unknown[], string>();

// The JSON text of a record, encoded once while the record stays the same object.
function keptText<T extends object>(texts: WeakMap<T, string>, value: T): string {
  let text = texts.get(value);
  if (text === undefined) {
    text = JSON.stringify(value);
    texts.set(value, text);
  }
  return text;
}

const trackText = (track: Track): string => keptText(trackTexts, track);
const listText = (list: Playlist): string => keptText(listTexts, list);

// The track array last encoded whole: a change that only appends to it (a
// new reference) adds the new parts to its text instead of joining them all.
let lastTracks: { tracks: readonly Track[]; text: string } | null = null;

function appendedTo(tracks: readonly Track[], before: readonly Track[]): boolean {
  if (tracks.length <= before.length) return false;
  for (let i = 0; i < before.length; i += 1) if (tracks[i] !== before[i]) return false;
  return true;
}

function tracksText(tracks: readonly Track[]): string {
  let text = arrayTexts.get(tracks);
  if (text !== undefined) return text;
  if (lastTracks && lastTracks.tracks.length > 0 && appendedTo(tracks, lastTracks.tracks)) {
    const added = tracks.slice(lastTracks.tracks.length).map(trackText).join(",");
    text = lastTracks.text.slice(0, -1) + "," + added + "]";
  } else {
    text = "[" + tracks.map(trackText).join(",") + "]";
  }
  arrayTexts.set(tracks, text);
  lastTracks = { tracks, text };
  return text;
}

function listsText(lists: readonly Playlist[]): string {
  let text = arrayTexts.get(lists);
  if (text === undefined) {
    text = "[" + lists.map(listText).join(",") + "]";
    arrayTexts.set(lists, text);
  }
  return text;
}

function namesText(names: readonly string[]): string {
  let text = arrayTexts.get(names);
  if (text === undefined) {
    text = JSON.stringify(names);
    arrayTexts.set(names, text);
  }
  return text;
}

// The library as JSON text with the revision given (the library's own by
// default); its members in the order every library is built with.
export function libraryText(lib: Library, revision: number = lib.Revision): string {
  return (
    '{"Revision":' +
    JSON.stringify(revision) +
    ',"Artists":' +
    namesText(lib.Artists) +
    ',"Likes":' +
    namesText(lib.Likes) +
    ',"Albums":' +
    namesText(lib.Albums) +
    ',"Tracks":' +
    tracksText(lib.Tracks) +
    ',"Lists":' +
    listsText(lib.Lists) +
    ',"Privacy":' +
    JSON.stringify(lib.Privacy) +
    "}"
  );
}
