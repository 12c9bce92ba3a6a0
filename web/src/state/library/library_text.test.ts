import { describe, expect, it } from "vitest";
import { libraryText } from "./library_text";
import type { Library, Track } from "../core/types";
import { emptyLibrary } from "../core/ui_state";

const vl = (n: number) => "vl:" + n.toString(16).padStart(24, "0");
const track = (n: number, title = `Song ${n}`): Track => ({ ID: vl(n), Title: title, Artist: "Band", Album: "" });

function library(size: number): Library {
  const tracks = Array.from({ length: size }, (_, i) => track(i));
  return {
    ...emptyLibrary(),
    Revision: 4,
    Artists: ["Band", "Группа «Кино»"],
    Likes: tracks.filter((_, i) => i % 2).map((t) => t.ID),
    Albums: [vl(0)],
    Tracks: tracks,
    Lists: [
      { Name: "Дорога", IDs: [vl(1), vl(2)] },
      { Name: 'quote " and \\ slash', IDs: [] },
    ],
    Privacy: { history: 1 },
  };
}

// A change as the library makes one: new containers for what it edits, the
// old arrays, playlists and references for the rest.
const changes: [string, (lib: Library) => Library][] = [
  ["a like", (lib) => ({ ...lib, Likes: [...lib.Likes, vl(0)] })],
  ["an unlike in the middle", (lib) => ({ ...lib, Likes: lib.Likes.filter((id) => id !== vl(5)) })],
  ["a new reference", (lib) => ({ ...lib, Tracks: [...lib.Tracks, track(900, "Ночь\u{1F319}")] })],
  ["two new references", (lib) => ({ ...lib, Tracks: [...lib.Tracks, track(901), track(902)] })],
  ["a reference replaced", (lib) => ({ ...lib, Tracks: lib.Tracks.map((t, i) => (i === 3 ? track(3, "Edited") : t)) })],
  ["a reference dropped", (lib) => ({ ...lib, Tracks: lib.Tracks.slice(1) })],
  ["every reference dropped", (lib) => ({ ...lib, Tracks: [] })],
  [
    "an add to a playlist",
    (lib) => ({ ...lib, Lists: [{ ...lib.Lists[0], IDs: [vl(3), ...lib.Lists[0].IDs] }, lib.Lists[1]] }),
  ],
  ["a new playlist", (lib) => ({ ...lib, Lists: [...lib.Lists, { Name: "New", IDs: [vl(4)] }] })],
  ["a privacy choice", (lib) => ({ ...lib, Privacy: { ...lib.Privacy, friends: 2 } })],
  ["an artist", (lib) => ({ ...lib, Artists: [...lib.Artists, "Ещё"] })],
  ["a revision", (lib) => ({ ...lib, Revision: lib.Revision + 1 })],
];

describe("libraryText", () => {
  it("is the full encoding after every change, one after another", () => {
    let lib = library(300);
    expect(libraryText(lib)).toBe(JSON.stringify(lib));
    for (const [what, change] of changes) {
      lib = change(lib);
      expect(libraryText(lib), what).toBe(JSON.stringify(lib));
    }
  });

  it("is the full encoding of an older library after a newer one, and of an empty one", () => {
    const older = library(50);
    const newer = { ...older, Tracks: [...older.Tracks, track(77)] };
    expect(libraryText(newer)).toBe(JSON.stringify(newer));
    expect(libraryText(older)).toBe(JSON.stringify(older));
    const empty = emptyLibrary();
    expect(libraryText(empty)).toBe(JSON.stringify(empty));
    const first = { ...empty, Tracks: [track(1)] };
    expect(libraryText(first)).toBe(JSON.stringify(first));
  });

  it("writes the revision it is given", () => {
    const lib = library(3);
    expect(JSON.parse(libraryText(lib, 9))).toEqual({ ...lib, Revision: 9 });
  });
});
