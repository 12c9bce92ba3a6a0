import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeHost, fakeServer, json, resetPage } from "../../test_support";
import { deferredTracks, libraryKey, toggleLike } from "../library/library";
import { emptyLibrary, state } from "../core/ui_state";
import { listenForQuit } from "./quit";

beforeEach(resetPage);

const track = (id: string) => ({ ID: id, Title: "Title", Artist: "Artist", Album: "Album" });
const vl = (n: number) => "vl:" + n.toString(16).padStart(24, "0");
const turn = () => new Promise<void>((done) => queueMicrotask(done));

describe("the client's end", () => {
  it("writes and sends at once what waits for a frame, and answers once the upload has settled", async () => {
    const { sent } = fakeServer({ "PUT library": json(1) });
    const host = fakeHost();
    listenForQuit();
    await turn();
    state.token = "c".repeat(48);
    state.storageID = "account-x";
    state.name = "alice";
    state.lib = { ...emptyLibrary(), Tracks: Array.from({ length: deferredTracks }, (_, i) => track(vl(i))) };
    // A hidden page draws no frame, and here the fallback's timer never comes either.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame"] });
    const write = vi.spyOn(localStorage, "setItem");
    const written = () =>
      write.mock.calls.map(([key, value]) => [key, JSON.parse(value).Likes, JSON.parse(value).Revision]);
    toggleLike(track(vl(1)));
    expect(write).not.toHaveBeenCalled();

    const ended = host.emit("quit", null) as Promise<void>;
    expect(written()).toEqual([[libraryKey("account-x"), [vl(1)], 0]]);
    await ended;
    expect(sent.map((r) => JSON.parse(r.body!).Likes)).toEqual([[vl(1)]]);
    expect(written()).toEqual([
      [libraryKey("account-x"), [vl(1)], 0],
      [libraryKey("account-x"), [vl(1)], 1],
    ]);
    expect(state.dirty).toBe(false);
  });
});
