import { IDBFactory, IDBObjectStore } from "fake-indexeddb";
import { Blob } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeServer, resetPage, standInAudio } from "../../test_support";
import { setSource } from "../../player/audio";
import { cacheLimit, cacheStore, downloadedTracks, noRoomText, storeCached, usedCacheBytes } from "../core/cache";
import { clearCache, clearImportedQuestion, clearedText, keepOnDevice, saveToCache, savedText } from "./downloads";
import { libraryKey, setConfirmForTests } from "../library/library";
import { refusedChange } from "../library/library_rules";
import { pref, prefsStorageKey, setPref } from "../core/prefs";
import type { PlayableTrack } from "../core/types";
import { state } from "../core/ui_state";

const GiB = 1024 ** 3;
const api = "http://127.0.0.1:47681";
const vl = (n: number) => "vl:" + String(n).padStart(24, "0");
const local = (n: number) => "local:" + String(n).padStart(8, "0") + "-0000-4000-8000-000000000000";
const track = (id: string, title = "Song"): PlayableTrack => ({ ID: id, Title: title, Artist: "Band", Album: "" });
const body = (size: number, type = "audio/flac") =>
  new Blob([new Uint8Array(size)], { type }) as unknown as globalThis.Blob;

function storedIndex(storageID = state.storageID): unknown {
  return JSON.parse(localStorage.getItem(prefsStorageKey(storageID)) ?? "{}").cacheIndex;
}

async function storedSize(entry: string): Promise<number | undefined> {
  const value = (await cacheStore(entry)) as Blob | undefined;
  return value?.size;
}

const undo: Array<() => void> = [];

// The prefs record refuses writes until the test ends, as a full local storage does.
function fillLocalStorage(): void {
  const write = localStorage.setItem.bind(localStorage);
  const spy = vi.spyOn(localStorage, "setItem").mockImplementation((key: string, value: string) => {
    if (key.startsWith("settings:")) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    write(key, value);
  });
  undo.push(() => spy.mockRestore());
}

afterEach(() => {
  for (const step of undo.splice(0)) step();
});

beforeEach(() => {
  resetPage();
  vi.stubGlobal("indexedDB", new IDBFactory());
  state.name = state.storageID = "Гость";
});

describe("storeCached", () => {
  it.each<[string, number, Record<string, number>, number, boolean]>([
    ["exactly the remaining room", 0, { [vl(9)]: GiB - 10 }, 10, true],
    ["one byte more", 0, { [vl(9)]: GiB - 10 }, 11, false],
    ["the default 2 GiB", 1, { [vl(9)]: 2 * GiB - 10 }, 10, true],
    ["one byte over 10 GiB", 3, { [vl(9)]: 10 * GiB }, 1, false],
    ["no limit", 4, { [vl(9)]: 50 * GiB }, 10, true],
  ])("%s", async (_, limit, seeded, size, stored) => {
    setPref("limit", limit);
    state.cached = seeded;
    const store = storeCached(track(vl(1)), body(size));
    if (!stored) {
      await expect(store).rejects.toThrow(noRoomText);
      expect([state.cached, await storedSize(vl(1)), storedIndex()]).toEqual([seeded, undefined, undefined]);
      return;
    }
    await store;
    expect(state.cached).toEqual({ ...seeded, [vl(1)]: size });
    expect(storedIndex()).toEqual(state.cached);
    expect(await storedSize(vl(1))).toBe(size);
  });

  it("reads the limit from the pref, 2 GiB by default and none for ∞", () => {
    expect(cacheLimit()).toBe(2 * GiB);
    for (const [choice, bytes] of [
      [0, GiB],
      [2, 5 * GiB],
      [3, 10 * GiB],
      [4, Infinity],
    ]) {
      setPref("limit", choice);
      expect(cacheLimit()).toBe(bytes);
    }
  });

  it("keeps the entries of saves that overlap", async () => {
    await Promise.all([storeCached(track(vl(1)), body(3)), storeCached(track(vl(2)), body(4))]);
    expect(state.cached).toEqual({ [vl(1)]: 3, [vl(2)]: 4 });
    expect(storedIndex()).toEqual(state.cached);
    expect(usedCacheBytes()).toBe(7);
  });

  it("deletes a new body again when the index cannot be written, and keeps a counted one", async () => {
    await storeCached(track(vl(2)), body(4));
    fillLocalStorage();
    await expect(storeCached(track(vl(1)), body(3))).rejects.toThrow("quota");
    expect(await storedSize(vl(1))).toBeUndefined();
    // A body already indexed is replaced, not deleted: it goes on counting.
    await expect(storeCached(track(vl(2)), body(5))).rejects.toThrow("quota");
    expect(await storedSize(vl(2))).toBe(5);
    expect(state.cached).toEqual({ [vl(2)]: 4 });
  });

  it("keeps an account's entries apart from the guest's for one TrackID", async () => {
    await storeCached(track(vl(1)), body(3));
    state.storageID = "account-a";
    state.prefs = {};
    state.cached = {};
    expect(await storedSize(vl(1))).toBeUndefined();
    await storeCached(track(vl(1)), body(5));
    expect([storedIndex("account-a"), storedIndex("Гость")]).toEqual([{ [vl(1)]: 5 }, { [vl(1)]: 3 }]);
    state.storageID = "Гость";
    expect(await storedSize(vl(1))).toBe(3);
  });
});

describe("saveToCache", () => {
  it("downloads a catalogue track, keeps it as a library track and says so", async () => {
    const server = fakeServer({ [`GET media/tracks/${vl(1)}/audio`]: { type: "audio/wav", body: "RIFF-body" } });
    await saveToCache(track(vl(1)));
    expect(state.message).toBe(savedText);
    expect(state.cached).toEqual({ [vl(1)]: 9 });
    // The page's own binary object, which the test's database copies as a plain record.
    expect(await cacheStore(vl(1))).toBeDefined();
    expect(state.lib.Tracks).toEqual([track(vl(1))]);
    expect(JSON.parse(localStorage.getItem(libraryKey("Гость"))!).Tracks).toEqual([track(vl(1))]);
    expect(downloadedTracks().map((t) => t.ID)).toEqual([vl(1)]);
    expect(server.sent.map((r) => r.url)).toEqual([`${api}/media/tracks/${vl(1)}/audio`]);
  });

  it("takes the current track's body instead of downloading it again", async () => {
    standInAudio();
    const server = fakeServer({});
    state.current = track(vl(1));
    setSource(body(7), "");
    await saveToCache(track(vl(1)));
    expect([server.sent.length, state.cached[vl(1)]]).toEqual([0, 7]);
  });

  it.each<[string, PlayableTrack, () => void]>([
    ["an outside track", track("dz:5"), () => {}],
    ["a track already on the device", track(vl(1)), () => (state.cached = { [vl(1)]: 1 })],
  ])("does nothing for %s", async (_, saved, arrange) => {
    arrange();
    const server = fakeServer({});
    await saveToCache(saved);
    expect([server.sent.length, state.message, state.lib.Tracks]).toEqual([0, "", []]);
  });

  it.each<[string, PlayableTrack, () => void]>([
    ["a title the library refuses", track(vl(1), ""), () => {}],
    ["text over 900 bytes", track(vl(1), "x".repeat(901)), () => {}],
    [
      "a full library",
      track(vl(1)),
      () => (state.lib.Tracks = Array.from({ length: 10_000 }, (_, i) => track(vl(i + 10)))),
    ],
  ])("stores nothing for %s", async (_, saved, arrange) => {
    arrange();
    const server = fakeServer({});
    await expect(saveToCache(saved)).rejects.toThrow(refusedChange);
    expect([server.sent.length, state.cached, await storedSize(vl(1))]).toEqual([0, {}, undefined]);
  });

  it("forgets the body when the library refuses the track once it is stored", async () => {
    // Another change filled the library while the body was written.
    const filled = Array.from({ length: 10_000 }, (_, i) => track(vl(i + 10)));
    const store = keepOnDevice(track(vl(1)), body(3));
    state.lib = { ...state.lib, Tracks: filled };
    await expect(store).rejects.toThrow(refusedChange);
    expect([state.cached, storedIndex(), await storedSize(vl(1))]).toEqual([{}, {}, undefined]);
  });

  it("shows the download's failure and stores nothing", async () => {
    fakeServer({ [`GET media/tracks/${vl(1)}/audio`]: { status: 404 } });
    await expect(saveToCache(track(vl(1)))).rejects.toThrow("Не удалось сохранить аудио");
    expect([state.cached, state.lib.Tracks]).toEqual([{}, []]);
  });
});

describe("clearCache", () => {
  async function fill(): Promise<void> {
    await storeCached(track(vl(1)), body(3));
    await storeCached(track(local(1)), body(5));
    await storeCached(track(vl(2)), body(7));
    for (const side of ["cover:", "motion:", "lyrics:"]) await cacheStore(side + vl(1), body(1));
  }

  it.each<[string, boolean, boolean, string[]]>([
    ["without imported files", false, true, [local(1)]],
    ["with imported files", true, true, []],
    ["with imported files, refused", true, false, [vl(1), local(1), vl(2)]],
  ])("%s", async (_, includeImported, answer, kept) => {
    await fill();
    const asked: string[] = [];
    setConfirmForTests((question) => (asked.push(question), answer));
    await clearCache(includeImported);
    expect(asked).toEqual(includeImported ? [clearImportedQuestion] : []);
    expect(Object.keys(state.cached)).toEqual(kept);
    expect(Object.keys(storedIndex() as object)).toEqual(kept);
    for (const id of [vl(1), local(1), vl(2)])
      expect([id, await storedSize(id)]).toEqual([id, kept.includes(id) ? expect.any(Number) : undefined]);
    // The imported copies go on counting; pictures, animated covers and lyrics stay.
    expect(usedCacheBytes()).toBe(kept.reduce((sum, id) => sum + { [vl(1)]: 3, [local(1)]: 5, [vl(2)]: 7 }[id], 0));
    for (const side of ["cover:", "motion:", "lyrics:"]) expect(await storedSize(side + vl(1))).toBe(1);
    expect(state.message).toBe(answer ? clearedText : "");
  });

  it("writes what is left to the index when a deletion fails", async () => {
    await fill();
    setConfirmForTests(() => true);
    const deleteFailure = new DOMException("gone", "UnknownError");
    let deletions = 0;
    // The second deletion fails.
    const remove = IDBObjectStore.prototype.delete;
    vi.spyOn(IDBObjectStore.prototype, "delete").mockImplementation(function (
      this: IDBObjectStore,
      key: IDBValidKey | IDBKeyRange,
    ) {
      deletions += 1;
      if (deletions === 2) throw deleteFailure;
      return remove.call(this, key);
    });
    await expect(clearCache(true)).rejects.toBe(deleteFailure);
    expect(Object.keys(state.cached)).toEqual([local(1), vl(2)]);
    expect(storedIndex()).toEqual(state.cached);
    expect(pref("cacheIndex")).toEqual(state.cached);
  });
});
