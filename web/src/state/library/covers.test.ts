import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeServer, json, plain, resetPage } from "../../test_support";
import { cacheStore } from "../core/cache";
import {
  coverFor,
  coverRegistry,
  enrichQuery,
  loadMotion,
  ownMotionTooLarge,
  resetOwnMotion,
  setOwnMotion,
} from "./covers";
import { cssURL } from "../core/css_text";
import { pref } from "../core/prefs";
import type { PlayableTrack } from "../core/types";
import { state } from "../core/ui_state";

const api = "http://127.0.0.1:47681";
const song: PlayableTrack = { ID: "dz:7", Title: "Song & Co", Artist: "Band", Album: "" };

beforeEach(() => {
  resetPage();
  // Node's binary objects survive the offline store's structured copy.
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("indexedDB", new IDBFactory());
  state.storageID = "Гость";
});

describe("coverFor", () => {
  it("takes the first that is set: own picture, registry, art, stored art, card, performer", () => {
    const card: PlayableTrack = { ID: "ref:2", Title: "Северный свет", Artist: "Northwind Choir", Album: "" };
    expect(coverFor(card)).toBe("/art/r2.png");
    expect(coverFor({ ...card, ID: "dz:1" })).toBe("/art/a3.png");
    localStorage.setItem("art:dz:1", "https://img.test/stored.jpg");
    expect(coverFor({ ...card, ID: "dz:1" })).toBe("https://img.test/stored.jpg");
    expect(coverFor({ ...card, ID: "dz:1", art: "https://img.test/own.jpg" })).toBe("https://img.test/own.jpg");
    coverRegistry.set("dz:1", "https://img.test/found.jpg");
    expect(coverFor({ ...card, ID: "dz:1", art: "https://img.test/own.jpg" })).toBe("https://img.test/found.jpg");
    state.prefs = { cover: "data:image/png;base64,AAAA" };
    expect(coverFor({ ...card, ID: "dz:1" })).toBe("data:image/png;base64,AAAA");
  });
});

describe("enrichQuery", () => {
  it.each([
    [181.5, "artist=Band&title=Song+%26+Co&album=&duration=181.5&type=art"],
    [0, "artist=Band&title=Song+%26+Co&album=&duration=0&type=art"],
    [NaN, "artist=Band&title=Song+%26+Co&album=&duration=0&type=art"],
  ])("with duration %f", (duration, query) => {
    expect(enrichQuery(song, duration, "art")).toBe(query);
  });
});

describe("loadMotion", () => {
  const catalogue: PlayableTrack = { ID: "vl:" + "3".repeat(24), Title: "T", Artist: "A", Album: "", Motion: true };

  it("takes the user's own cover first, then the catalogue's, then one lookup per track", async () => {
    const { sent } = fakeServer({
      [`HEAD media/tracks/${catalogue.ID}/motion`]: [{ type: "image/gif" }, { type: "video/mp4" }],
      "GET enrich?artist=Band&title=Song+%26+Co&album=&duration=3&type=art": json({
        image: "https://img.test/600.jpg",
        motion: "https://media.test/a.m3u8",
      }),
    });
    expect(await loadMotion(catalogue, 3)).toBe(`${api}/media/tracks/${catalogue.ID}/motion#image`);
    expect(await loadMotion(catalogue, 3)).toBe(`${api}/media/tracks/${catalogue.ID}/motion`);

    const [first, second] = await Promise.all([loadMotion(song, 3), loadMotion(song, 3)]);
    expect([first, second, await loadMotion(song, 0)]).toEqual(Array(3).fill("https://media.test/a.m3u8"));
    expect(sent.filter((r) => r.url.includes("/enrich?"))).toHaveLength(1);
    expect(coverFor(song)).toBe("https://img.test/600.jpg");

    await setOwnMotion(song, new NodeBlob(["gif"], { type: "image/gif" }) as unknown as Blob);
    expect(pref("canvas")).toBe(true);
    expect(await loadMotion(song, 3)).toMatch(/^blob:.*#image$/);
    await resetOwnMotion(song);
    expect(await loadMotion(song, 3)).toBe("https://media.test/a.m3u8");
  });

  it("keeps a track's own art and skips the lookup where it does not apply", async () => {
    const { sent } = fakeServer({
      "GET enrich?artist=Band&title=Song+%26+Co&album=&duration=0&type=art": json({
        image: "https://img.test/600.jpg",
        motion: "",
      }),
    });
    const withArt = { ...song, art: "https://img.test/own.jpg" };
    expect(await loadMotion(withArt, NaN)).toBe("");
    expect(coverFor(withArt)).toBe("https://img.test/own.jpg");
    expect(await loadMotion({ ...song, ID: "wc:1" }, 3)).toBe("");
    expect(await loadMotion({ ...song, ID: "vl:" + "4".repeat(24), Shared: true }, 3)).toBe("");
    expect(await loadMotion({ ...song, ID: "local:x" }, 3)).toBe("");
    state.prefs = { onlineMeta: false };
    expect(await loadMotion({ ...song, ID: "dz:8" }, 3)).toBe("");
    expect(sent.filter((r) => r.url.includes("/enrich?"))).toHaveLength(1);
  });

  it("remembers nothing of a failed lookup", async () => {
    const { sent } = fakeServer({
      "GET enrich?artist=Band&title=Song+%26+Co&album=&duration=3&type=art": [
        plain("Повторите позже", 429),
        json(null),
      ],
    });
    await expect(loadMotion(song, 3)).rejects.toThrow("Повторите позже");
    expect(await loadMotion(song, 3)).toBe("");
    expect(await loadMotion(song, 3)).toBe("");
    expect(sent).toHaveLength(2);
  });
});

describe("the user's own live cover", () => {
  it.each([
    [32 * 1024 * 1024 + 1, "video/mp4", "refused"],
    [32 * 1024 * 1024, "video/mp4", true],
    [10, "image/webp", true],
    [10, "application/pdf", false],
  ])("a file of %i bytes of %s", async (size, type, outcome) => {
    const file = { size, type } as Blob;
    if (outcome === "refused") {
      await expect(setOwnMotion(song, file)).rejects.toThrow(ownMotionTooLarge);
      return;
    }
    const small = new NodeBlob(["x"], { type }) as unknown as Blob;
    expect(await setOwnMotion(song, Object.defineProperty(small, "size", { value: size }))).toBe(outcome);
    expect((await cacheStore("motion:" + song.ID)) !== undefined).toBe(outcome);
  });
});

describe("cssURL", () => {
  it.each([
    ["/art/r1.png", 'url("/art/r1.png")'],
    ['https://x.test/a").b{', 'url("https://x.test/a\\").b{")'],
    ["https://x.test/a\\b", 'url("https://x.test/a\\\\b")'],
    ["https://x.test/a\nb\r\nc", 'url("https://x.test/a\\a b\\a c")'],
  ])("%j → %s", (address, value) => {
    expect(cssURL(address)).toBe(value);
  });
});
