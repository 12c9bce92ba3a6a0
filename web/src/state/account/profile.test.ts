import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeServer, json, plain, resetPage } from "../../test_support";
import { cacheStore } from "../core/cache";
import { pref } from "../core/prefs";
import { localProfileMedia, saveProfile, type ProfileDraft } from "./profile";
import { defaultFrame, defaultProfile } from "./profile_card";
import { state } from "../core/ui_state";

const stored = (letter: string, ext: string) => letter.repeat(64) + "." + ext;
const avatarID = "local:123e4567-e89b-42d3-a456-426614174000.png";
const headerID = "local:123e4567-e89b-42d3-a456-426614174001.webm";

function draft(extra: Partial<ProfileDraft> = {}): ProfileDraft {
  const profile = {
    ...defaultProfile(),
    Display: "Дэйв",
    Avatar: { ...defaultFrame(), ID: avatarID },
    Header: { ...defaultFrame(), ID: headerID, Y: 30 },
  };
  return {
    profile,
    files: [
      ["Header", new Blob(["webm"], { type: "video/webm" })],
      ["Avatar", new Blob(["png"], { type: "image/png" })],
    ],
    username: "@dave",
    usernameState: "same",
    ...extra,
  };
}

beforeEach(() => {
  resetPage();
  Object.assign(state, { name: "dave", storageID: "dave", token: "d".repeat(48) });
});

describe("saving a signed-in card", () => {
  it("uploads in the order first picked, then stores the card the server answers", async () => {
    const { sent } = fakeServer({
      "POST upload": [json(stored("a", "webm")), json(stored("b", "png"))],
      "PUT profile": (r) => ({ body: r.body }),
    });
    expect(await saveProfile(draft(), new AbortController().signal)).toBe(true);
    expect(sent.map((r) => `${r.method} ${r.url.split("/").pop()}`)).toEqual([
      "POST upload",
      "POST upload",
      "PUT profile",
    ]);
    expect(sent[0].headers.Authorization).toBe("Bearer " + "d".repeat(48));
    const card = JSON.parse(sent[2].body!);
    expect([card.Header.ID, card.Header.Y, card.Avatar.ID]).toEqual([stored("a", "webm"), 30, stored("b", "png")]);
    expect(state.profile?.Header.ID).toBe(stored("a", "webm"));
    expect(state.message).toBe("Профиль сохранён");
  });

  it("renames first, and refuses by the name's state without asking the server", async () => {
    const { sent } = fakeServer({
      "POST username": json({ name: "dave.k" }),
      "PUT profile": (r) => ({ body: r.body }),
    });
    await saveProfile(draft({ files: [], username: "@Dave.K ", usernameState: "free" }), new AbortController().signal);
    expect(sent.map((r) => r.url.split("/").pop())).toEqual(["username", "profile"]);
    expect(state.name).toBe("dave.k");
    for (const [nameState, text] of [
      ["taken", "Этот @юзернейм уже занят"],
      ["reserved", "Этот @юзернейм зарезервирован"],
      ["invalid", "Юзернейм: 3–30 символов (a-z, 0-9, ., _, -)"],
    ] as const) {
      await expect(
        saveProfile(draft({ username: "other", usernameState: nameState }), new AbortController().signal),
      ).rejects.toThrow(text);
    }
    expect(sent).toHaveLength(2);
  });

  it.each([
    ["POST upload", plain("Лимит профиля 256 МБ", 413)],
    ["PUT profile", plain("Неверная область кадрирования", 400)],
  ])("a refusal of %s is shown whole and changes nothing here", async (route, refusal) => {
    fakeServer({ "POST upload": json(stored("a", "png")), [route]: refusal });
    const before = state.profile;
    await expect(
      saveProfile(draft({ files: [["Avatar", new Blob(["png"])]] }), new AbortController().signal),
    ).rejects.toThrow(/^(Лимит профиля 256 МБ|Неверная область кадрирования)$/);
    expect(state.profile).toBe(before);
    expect(state.message).toBe("");
  });

  it("ends with its editor: a closed editor's late upload leads to no card", async () => {
    const editor = new AbortController();
    let finishUpload!: () => void;
    const { sent } = fakeServer({
      "POST upload": () =>
        new Promise((done) => (finishUpload = () => done(json(stored("a", "webm")) as { body: string }))),
      "PUT profile": (r) => ({ body: r.body }),
    });
    const saving = saveProfile(draft(), editor.signal);
    await new Promise((done) => setTimeout(done, 0));
    editor.abort();
    finishUpload();
    expect(await saving).toBe(false);
    expect(sent.map((r) => r.url.split("/").pop())).toEqual(["upload"]);
    expect(state.profile).toBeNull();
    expect(state.message).toBe("");
  });
});

describe("saving a guest card", () => {
  beforeEach(() => {
    // The database keeps the runtime's own blobs.
    vi.stubGlobal("Blob", NodeBlob);
    vi.stubGlobal("indexedDB", new IDBFactory());
    Object.assign(state, { name: "Гость", storageID: "Гость", token: "" });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("keeps the files on the device under their IDs and the card in the prefs, asking no server", async () => {
    const { sent } = fakeServer({});
    expect(await saveProfile(draft({ username: "@Гость" }), new AbortController().signal)).toBe(true);
    expect(sent).toEqual([]);
    expect(pref("guestProfile")?.Avatar.ID).toBe(avatarID);
    expect(pref("guestProfile")?.Header).toEqual({ ...defaultFrame(), ID: headerID, Y: 30 });
    const header = await localProfileMedia(headerID);
    expect([header?.type, await header?.text()]).toEqual(["video/webm", "webm"]);
    expect(state.message).toBe("Профиль сохранён");
  });

  it("reads back only what an ID of the device's own form names", async () => {
    await cacheStore("cover:x", new Blob(["p"]));
    expect(await localProfileMedia("cover:x")).toBeUndefined();
    expect(await localProfileMedia(avatarID)).toBeUndefined();
  });
});
