import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeServer, json, plain, resetPage } from "../../test_support";
import {
  createPlaylist,
  libraryKey,
  normaliseLibrary,
  pullLibrary,
  deferredTracks,
  pushLibrary,
  removeFromPlaylist,
  setConfirmForTests,
  toggleArtist,
  toggleLike,
  uploadsSettled,
} from "./library";
import { byteLength, refusedChange, trackRefusal, validLibrary, validTrackID } from "./library_rules";
import type { Library } from "../core/types";
import { emptyLibrary, state } from "../core/ui_state";

beforeEach(resetPage);

const track = (id: string, title = "Title") => ({ ID: id, Title: title, Artist: "Artist", Album: "Album" });
const vl = (n: number) => "vl:" + n.toString(16).padStart(24, "0");

function signIn(revision = 0): void {
  state.token = "c".repeat(48);
  state.storageID = "account-x";
  state.name = "alice";
  state.lib = { ...emptyLibrary(), Revision: revision };
}

describe("normaliseLibrary", () => {
  it.each([
    [null, emptyLibrary()],
    ["text", emptyLibrary()],
    [
      { Revision: 4, Artists: null, Likes: null, Lists: null },
      { ...emptyLibrary(), Revision: 4 },
    ],
    [{ Lists: [{ Name: "Road", IDs: null }] }, { ...emptyLibrary(), Lists: [{ Name: "Road", IDs: [] }] }],
    [
      { Lists: [{ Name: "Road" }], Extra: 1 },
      { ...emptyLibrary(), Lists: [{ Name: "Road", IDs: [] }] },
    ],
    [
      { Likes: "vl:1", Artists: ["A", 3, null] },
      { ...emptyLibrary(), Artists: ["A"] },
    ],
    [
      { Tracks: [{ ID: "ia:x", Title: "T", Extra: true }, { Title: "no id" }] },
      { ...emptyLibrary(), Tracks: [{ ID: "ia:x", Title: "T", Artist: "", Album: "" }] },
    ],
    [
      { Privacy: { stats: 1, bad: "x" }, Revision: "7" },
      { ...emptyLibrary(), Privacy: { stats: 1 } },
    ],
  ])("%j becomes a whole library", (value, expected) => {
    expect(normaliseLibrary(value)).toEqual(expected);
  });
});

describe("the server's library rules", () => {
  it.each([
    ["vl:" + "a".repeat(24), true],
    ["vl:" + "A".repeat(24), false],
    ["yt:" + "a".repeat(10), false],
    ["ytm:" + "a".repeat(11), true],
    ["ref:123", false],
    ["ref:12", true],
    ["sp:ab_c", false],
    ["ia:" + "a".repeat(80), true],
    ["ia:" + "a".repeat(81), false],
    ["local:" + "-".repeat(36), true],
    ["vl:" + "a".repeat(24) + "\n", false],
    ["xx:1", false],
  ])("track ID %j valid: %s", (id, ok) => {
    expect(validTrackID(id)).toBe(ok);
  });

  const base = (): Library => ({ ...emptyLibrary(), Tracks: [track(vl(1))] });
  it.each<[string, (lib: Library) => void, boolean]>([
    ["a plain library", () => {}, true],
    ["10,000 tracks", (l) => (l.Tracks = Array.from({ length: 10_000 }, (_, i) => track(vl(i)))), true],
    ["10,001 tracks", (l) => (l.Tracks = Array.from({ length: 10_001 }, (_, i) => track(vl(i)))), false],
    ["500 artists", (l) => (l.Artists = Array(500).fill("")), true],
    ["501 artists", (l) => (l.Artists = Array(501).fill("")), false],
    ["501 lists", (l) => (l.Lists = Array.from({ length: 501 }, () => ({ Name: "", IDs: [] }))), false],
    [
      "20 privacy keys",
      (l) => (l.Privacy = Object.fromEntries(Array.from({ length: 20 }, (_, i) => ["k" + i, 1]))),
      true,
    ],
    [
      "21 privacy keys",
      (l) => (l.Privacy = Object.fromEntries(Array.from({ length: 21 }, (_, i) => ["k" + i, 1]))),
      false,
    ],
    [
      "900 bytes of text",
      (l) => (l.Tracks = [{ ID: vl(1), Title: "t".repeat(300), Artist: "a".repeat(300), Album: "b".repeat(300) }]),
      true,
    ],
    [
      "901 bytes of text",
      (l) => (l.Tracks = [{ ID: vl(1), Title: "t".repeat(301), Artist: "a".repeat(300), Album: "b".repeat(300) }]),
      false,
    ],
    [
      "450 Cyrillic letters (900 bytes)",
      (l) => (l.Tracks = [{ ID: vl(1), Title: "ж".repeat(450), Artist: "", Album: "" }]),
      true,
    ],
    ["an empty title", (l) => (l.Tracks[0].Title = ""), false],
    ["a repeated track", (l) => l.Tracks.push(track(vl(1))), false],
    ["a bad track ID", (l) => l.Tracks.push(track("ia:" + "x".repeat(81))), false],
    ["an artist of 150 bytes", (l) => (l.Artists = ["ж".repeat(75)]), true],
    ["an artist of 151 bytes", (l) => (l.Artists = ["ж".repeat(75) + "a"]), false],
    ["a list name of 180 bytes", (l) => (l.Lists = [{ Name: "ж".repeat(90), IDs: [vl(1)] }]), true],
    ["a list name of 192 bytes", (l) => (l.Lists = [{ Name: "😀".repeat(48), IDs: [] }]), false],
    ["a like without its track", (l) => (l.Likes = [vl(2)]), false],
    ["an album without its track", (l) => (l.Albums = [vl(2)]), false],
    ["a repeated like", (l) => (l.Likes = [vl(1), vl(1)]), true],
    ["empty artist and list names", (l) => ((l.Artists = [""]), (l.Lists = [{ Name: "", IDs: [] }])), true],
    ["a privacy value of 3", (l) => (l.Privacy = { stats: 3 }), false],
    ["a privacy value of -1", (l) => (l.Privacy = { stats: -1 }), false],
    ["a privacy key of 31 bytes", (l) => (l.Privacy = { ["k".repeat(31)]: 1 }), false],
  ])("%s: %s", (_, change, ok) => {
    const lib = base();
    change(lib);
    expect(validLibrary(lib)).toBe(ok);
  });

  it.each<[string, (lib: Library) => void, ReturnType<typeof track>, boolean]>([
    ["a new track", () => {}, track(vl(2)), true],
    [
      "the 10,000th track",
      (l) => (l.Tracks = Array.from({ length: 9_999 }, (_, i) => track(vl(i + 10)))),
      track(vl(2)),
      true,
    ],
    [
      "a 10,001st track",
      (l) => (l.Tracks = Array.from({ length: 10_000 }, (_, i) => track(vl(i + 10)))),
      track(vl(2)),
      false,
    ],
    [
      "a held track in a full library",
      (l) => (l.Tracks = Array.from({ length: 10_000 }, (_, i) => track(vl(i)))),
      track(vl(1), ""),
      true,
    ],
    ["an empty title", () => {}, track(vl(2), ""), false],
    ["901 bytes of text", () => {}, { ID: vl(2), Title: "ж".repeat(300), Artist: "a".repeat(301), Album: "" }, false],
    ["900 bytes of text", () => {}, { ID: vl(2), Title: "ж".repeat(300), Artist: "a".repeat(300), Album: "" }, true],
    ["a bad ID", () => {}, track("local:not-a-uuid"), false],
    ["an imported file's ID", () => {}, track("local:0f8fad5b-d9cb-469f-a165-70867728950e"), true],
  ])("a new track reference: %s taken %s", (_, change, added, ok) => {
    const lib = base();
    change(lib);
    expect(trackRefusal(lib, added)).toBe(ok ? "" : refusedChange);
    // The same answer as the whole library's check.
    const next = structuredClone(lib);
    if (!next.Tracks.some((t) => t.ID === added.ID)) next.Tracks.push(added);
    expect(validLibrary(next)).toBe(ok);
  });
});

describe("a change's check against the library it started from", () => {
  const passed = (): Library => {
    const lib: Library = {
      ...emptyLibrary(),
      Tracks: [track(vl(1)), track(vl(2))],
      Likes: [vl(1)],
      Artists: ["A"],
      Lists: [{ Name: "L", IDs: [vl(1)] }],
    };
    expect(validLibrary(lib)).toBe(true);
    return lib;
  };
  // The draft a change edits: new arrays of the same items, lists kept.
  const draft = (lib: Library): Library => ({ ...lib, Likes: [...lib.Likes], Albums: [...lib.Albums] });

  it.each<[string, (next: Library) => void, boolean]>([
    ["a like of a held track", (l) => l.Likes.push(vl(2)), true],
    ["a like of a missing track", (l) => l.Likes.push(vl(3)), false],
    ["an album of a missing track", (l) => l.Albums.push(vl(3)), false],
    ["a list edited to a missing track", (l) => (l.Lists = [{ Name: "L", IDs: [vl(3)] }]), false],
    ["a new list of 192 bytes of name", (l) => (l.Lists = [...l.Lists, { Name: "😀".repeat(48), IDs: [] }]), false],
    ["an artist of 151 bytes", (l) => (l.Artists = ["ж".repeat(75) + "a"]), false],
    ["a repeated track", (l) => (l.Tracks = [...l.Tracks, track(vl(1))]), false],
    ["a track with an empty title", (l) => (l.Tracks = [...l.Tracks, track(vl(3), "")]), false],
  ])("%s: %s", (_, change, ok) => {
    const from = passed();
    const next = draft(from);
    change(next);
    expect(validLibrary(next, from)).toBe(ok);
  });

  it("checks the whole library when the one it started from never passed", () => {
    const broken: Library = { ...emptyLibrary(), Tracks: [track(vl(1))], Likes: [vl(2)] };
    expect(validLibrary(broken)).toBe(false);
    const next = { ...broken, Artists: ["A"] };
    expect(validLibrary(next, broken)).toBe(false);
  });
});

describe("byteLength", () => {
  it.each([
    ["", "nothing"],
    ["plain ASCII", "ASCII"],
    ["\u007f\u0080\u07ff\u0800\uffff", "each width's edges"],
    ["Тишина ж", "Cyrillic"],
    ["音楽", "three-byte"],
    ["😀a🎵", "surrogate pairs"],
    ["\ud83d", "a lone high surrogate"],
    ["\ude00x", "a lone low surrogate"],
    ["a\ud83d\ud83d\ude00", "a high surrogate before a pair"],
    ["\ude00\ud83d", "the halves reversed"],
    ["e\u0301\u200d\ufeff", "combining marks and joiners"],
  ])("counts %j (%s) as the encoder does", (text) => {
    expect(byteLength(text)).toBe(new TextEncoder().encode(text).length);
  });
});

describe("library changes", () => {
  it("likes, unlikes and likes again with one reference and the like at the end", () => {
    state.storageID = "Гость";
    state.lib.Tracks = [track(vl(9))];
    state.lib.Likes = [vl(9)];
    const t = track(vl(1));
    toggleLike(t);
    toggleLike(t);
    toggleLike(t);
    expect(state.lib.Tracks.map((x) => x.ID)).toEqual([vl(9), vl(1)]);
    expect(state.lib.Likes).toEqual([vl(9), vl(1)]);
    expect(JSON.parse(localStorage.getItem(libraryKey("Гость"))!).Likes).toEqual([vl(9), vl(1)]);
  });

  it("refuses a change the server would refuse, before it touches anything", () => {
    const { sent } = fakeServer({});
    signIn();
    toggleLike({ ID: "ia:" + "x".repeat(81), Title: "Long", Artist: "", Album: "" });
    toggleLike({ ID: vl(1), Title: "", Artist: "", Album: "" });
    createPlaylist("😀".repeat(48));
    expect(state.lib).toEqual(emptyLibrary());
    expect(state.message).toBe(refusedChange);
    expect(state.dirty).toBe(false);
    expect(sent).toEqual([]);
  });

  it("keeps a guest's library on the device only", async () => {
    const { sent } = fakeServer({});
    state.storageID = "Гость";
    toggleArtist("Mira Sol");
    await uploadsSettled();
    expect(sent).toEqual([]);
    expect(JSON.parse(localStorage.getItem("library:Гость")!).Artists).toEqual(["Mira Sol"]);
    await pullLibrary();
    expect(state.message).toBe("Гостевая медиатека хранится на этом устройстве");
    expect(sent).toEqual([]);
  });

  it("keeps the arrays a change leaves alone and replaces the ones it changes", () => {
    state.storageID = "Гость";
    state.lib = {
      ...emptyLibrary(),
      Tracks: [track(vl(1)), track(vl(2))],
      Likes: [vl(1)],
      Artists: ["A"],
      Lists: [
        { Name: "L", IDs: [vl(1), vl(2)] },
        { Name: "M", IDs: [vl(2)] },
      ],
    };
    const before = state.lib;
    toggleLike(track(vl(2)));
    expect(state.lib).not.toBe(before);
    expect(before.Likes).toEqual([vl(1)]);
    expect(state.lib.Likes).toEqual([vl(1), vl(2)]);
    expect([state.lib.Tracks, state.lib.Artists, state.lib.Lists]).toEqual([
      before.Tracks,
      before.Artists,
      before.Lists,
    ]);
    expect(state.lib.Tracks).toBe(before.Tracks);
    expect(state.lib.Lists).toBe(before.Lists);
    const liked = state.lib;
    removeFromPlaylist("L", vl(1));
    expect(liked.Lists[0].IDs).toEqual([vl(1), vl(2)]);
    expect(state.lib.Lists.map((l) => l.IDs)).toEqual([[vl(2)], [vl(2)]]);
    expect(state.lib.Lists[1]).toBe(liked.Lists[1]);
    expect(state.lib.Likes).toBe(liked.Likes);
  });
});

describe("sync by revision", () => {
  it("makes the changes during an upload one upload of the newest library after it", async () => {
    let answer: (value: unknown) => void = () => {};
    const { sent } = fakeServer({ "PUT library": [() => new Promise((done) => (answer = done)) as never, json(2)] });
    signIn(0);
    toggleArtist("A");
    toggleArtist("B");
    toggleArtist("C");
    toggleArtist("B");
    expect(sent).toHaveLength(1);
    answer(json(1));
    await uploadsSettled();
    expect(sent.map((r) => [JSON.parse(r.body!).Revision, JSON.parse(r.body!).Artists])).toEqual([
      [0, ["A"]],
      [1, ["A", "C"]],
    ]);
    expect(state.lib.Revision).toBe(2);
    expect(state.dirty).toBe(false);
    expect(JSON.parse(localStorage.getItem(libraryKey("account-x"))!)).toMatchObject({
      Revision: 2,
      Artists: ["A", "C"],
    });
  });

  it("uploads quick changes one after another, each with the revision the last one returned", async () => {
    const { sent } = fakeServer({ "PUT library": [json(1), json(2)] });
    signIn(0);
    toggleArtist("A");
    toggleArtist("B");
    expect(state.dirty).toBe(true);
    await uploadsSettled();
    expect(sent.map((r) => [JSON.parse(r.body!).Revision, JSON.parse(r.body!).Artists])).toEqual([
      [0, ["A"]],
      [1, ["A", "B"]],
    ]);
    expect(state.lib.Revision).toBe(2);
    expect(state.dirty).toBe(false);
    expect(JSON.parse(localStorage.getItem(libraryKey("account-x"))!).Revision).toBe(2);
  });

  const stale = "Медиатека изменилась на другом устройстве. Обновите её.";

  it("keeps a stale change dirty, and asks before the server's copy replaces it", async () => {
    const server = {
      Revision: 5,
      Artists: ["Server"],
      Likes: null,
      Albums: null,
      Tracks: null,
      Lists: null,
      Privacy: null,
    };
    const { sent } = fakeServer({
      "PUT library": [plain(stale, 409), plain(stale, 409)],
      "GET library": [json(server), json(server)],
    });
    signIn(0);
    toggleArtist("Local");
    await uploadsSettled();
    expect(state.message).toBe(stale);
    expect(state.dirty).toBe(true);
    toggleArtist("Local 2");
    await uploadsSettled();
    expect(sent.map((r) => JSON.parse(r.body!).Revision)).toEqual([0, 0]);

    const questions: string[] = [];
    setConfirmForTests((q) => (questions.push(q), false));
    await pullLibrary();
    expect(state.lib.Artists).toEqual(["Local", "Local 2"]);
    expect(sent).toHaveLength(2);

    setConfirmForTests((q) => (questions.push(q), true));
    await pullLibrary();
    expect(questions).toEqual([
      "Заменить несохранённые изменения версией с сервера?",
      "Заменить несохранённые изменения версией с сервера?",
    ]);
    expect(state.lib).toEqual({ ...emptyLibrary(), Revision: 5, Artists: ["Server"] });
    expect(state.dirty).toBe(false);
    expect(state.message).toBe("Медиатека обновлена");
    expect(JSON.parse(localStorage.getItem(libraryKey("account-x"))!).Revision).toBe(5);

    fakeServer({ "PUT library": json(6) });
    toggleArtist("Again");
    await uploadsSettled();
    expect(state.lib.Revision).toBe(6);
  });

  it("pulls without asking when nothing is pending", async () => {
    fakeServer({ "GET library": json({ Revision: 3 }) });
    signIn(3);
    setConfirmForTests(() => {
      throw new Error("asked");
    });
    await pullLibrary();
    expect(state.lib.Revision).toBe(3);
  });

  it("writes the local copy even when the upload cannot start", async () => {
    fakeServer({});
    signIn(0);
    toggleArtist("Offline");
    await uploadsSettled();
    expect(state.dirty).toBe(true);
    expect(state.message).toBe("Failed to fetch");
    expect(JSON.parse(localStorage.getItem(libraryKey("account-x"))!).Artists).toEqual(["Offline"]);
  });
});

describe("pushLibrary", () => {
  it("writes and uploads a large library once after the frame, with the newest change", async () => {
    const { sent } = fakeServer({ "PUT library": json(1) });
    signIn(0);
    state.lib.Tracks = Array.from({ length: deferredTracks }, (_, i) => track(vl(i)));
    const write = vi.spyOn(localStorage, "setItem");
    toggleLike(track(vl(1)));
    toggleLike(track(vl(2)));
    toggleLike(track(vl(1)));
    expect(write).not.toHaveBeenCalled();
    expect(sent).toEqual([]);
    expect(state.lib.Likes).toEqual([vl(2)]);
    await uploadsSettled();
    expect(sent.map((r) => JSON.parse(r.body!).Likes)).toEqual([[vl(2)]]);
    expect(write.mock.calls.map(([key, value]) => [key, JSON.parse(value).Likes, JSON.parse(value).Revision])).toEqual([
      [libraryKey("account-x"), [vl(2)], 0],
      [libraryKey("account-x"), [vl(2)], 1],
    ]);
  });

  it("reports a full storage and still uploads", async () => {
    const { sent } = fakeServer({ "PUT library": json(1) });
    signIn(0);
    state.lib.Artists = ["X"];
    let calls = 0;
    vi.stubGlobal("localStorage", {
      getItem: () => null,
      setItem: () => {
        calls += 1;
        throw new DOMException("full", "QuotaExceededError");
      },
    });
    pushLibrary();
    await uploadsSettled();
    expect(calls).toBeGreaterThan(0);
    expect(sent).toHaveLength(1);
    expect(state.lib.Revision).toBe(1);
    expect(state.dirty).toBe(false);
    expect(state.message).toBe("full");
  });
});
