import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeServer, json, plain, resetPage, type Answer } from "../../test_support";
import { catalogTracks, catalogueLists, loadCatalog, loadSharedList, resetSharedAccess } from "./catalog";
import { state } from "../core/ui_state";

const recording = (n: number) => ({
  ID: "vl:" + String(n).repeat(24),
  Title: "Song " + n,
  Artist: "Band",
  Album: "",
  Cover: false,
  Motion: false,
  Lyrics: true,
});
const shared = (n: number, extra = {}) => ({
  ID: "vl:" + String(n).repeat(24),
  Title: "Shared " + n,
  Artist: "Owner",
  Album: "",
  Format: "FLAC",
  SampleRate: 44100,
  Bits: 16,
  duration: 60,
  ...extra,
});

// Answers held back until the test lets each go, in the order they were asked.
function gates() {
  const waiting: Array<(answer: Answer) => void> = [];
  const answer: Answer = () => new Promise<Answer>((done) => waiting.push(done));
  return {
    answer,
    release: (i: number, value: Answer) => waiting[i](value),
    get count() {
      return waiting.length;
    },
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const requests = (sent: Array<{ url: string }>, path: string) => sent.filter((r) => r.url.endsWith("/" + path)).length;

beforeEach(() => {
  resetPage();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("loadCatalog", () => {
  it("asks at most once per 30 s from the request's start, whatever the outcome, and keeps the last list on failure", async () => {
    const { sent } = fakeServer({
      "GET catalog": [json([recording(1)]), plain("Сервис недоступен", 500), json([recording(2)])],
    });
    await loadCatalog();
    await loadCatalog();
    expect(requests(sent, "catalog")).toBe(1);
    expect(catalogTracks.map((t) => t.ID)).toEqual([recording(1).ID]);
    expect(catalogTracks[0].stream).toBe(`http://127.0.0.1:47681/media/tracks/${recording(1).ID}/audio`);

    await vi.advanceTimersByTimeAsync(30_000);
    await expect(loadCatalog()).resolves.toEqual(catalogTracks);
    expect(requests(sent, "catalog")).toBe(2);
    expect(catalogTracks.map((t) => t.ID)).toEqual([recording(1).ID]);
    expect(state.message).toBe("");

    await vi.advanceTimersByTimeAsync(29_999);
    await loadCatalog();
    expect(requests(sent, "catalog")).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    await loadCatalog();
    expect(requests(sent, "catalog")).toBe(3);
    expect(catalogTracks.map((t) => t.ID)).toEqual([recording(2).ID]);
  });

  it("counts an answer that is not a list as a failure", async () => {
    fakeServer({ "GET catalog": [json([recording(1)]), json({ tracks: [] })] });
    await loadCatalog();
    await vi.advanceTimersByTimeAsync(30_000);
    await loadCatalog();
    expect(catalogTracks.map((t) => t.ID)).toEqual([recording(1).ID]);
  });

  it("waits for the shared list and gives it first, then the catalogue", async () => {
    Object.assign(state, { shared: true, token: "t".repeat(48) });
    const list = gates();
    const { sent } = fakeServer({ "GET catalog": json([recording(1)]), "GET catalog?shared=list": list.answer });
    let done = false;
    const loading = loadCatalog().then((lists) => ((done = true), lists));
    await flush();
    expect(done).toBe(false);
    list.release(0, json({ owner: false, tracks: [shared(2)] }));
    expect((await loading).map((t) => t.ID)).toEqual([shared(2).ID, recording(1).ID]);
    expect(catalogueLists()).toBe(catalogueLists());
    expect(requests(sent, "catalog?shared=list")).toBe(1);
  });

  it("still answers when the shared list fails", async () => {
    Object.assign(state, { shared: true, token: "t".repeat(48) });
    fakeServer({ "GET catalog": json([recording(1)]), "GET catalog?shared=list": plain("Войдите в аккаунт", 401) });
    expect((await loadCatalog()).map((t) => t.ID)).toEqual([recording(1).ID]);
  });
});

describe("loadSharedList", () => {
  beforeEach(() => Object.assign(state, { shared: true, token: "t".repeat(48) }));

  it("asks nothing without access or without a session", async () => {
    const { sent } = fakeServer({});
    for (const who of [{ shared: false }, { shared: true, token: "" }]) {
      Object.assign(state, who);
      await loadSharedList(true);
    }
    expect(sent).toEqual([]);
  });

  it("reads the SharedList answer: owner flag, entries marked shared without lyrics, a null list as empty", async () => {
    fakeServer({
      "GET catalog?shared=list": [
        json({ owner: true, tracks: [shared(1), shared(2, { Format: "MP3", SampleRate: 0, Bits: 0 })] }),
        json({ owner: false, tracks: null }),
      ],
    });
    await loadSharedList();
    expect(state.sharedOwner).toBe(true);
    expect(state.sharedTracks).toEqual([
      {
        ID: shared(1).ID,
        Title: "Shared 1",
        Artist: "Owner",
        Album: "",
        Shared: true,
        Lyrics: false,
        Format: "FLAC",
        SampleRate: 44100,
        Bits: 16,
        duration: 60,
      },
      {
        ID: shared(2).ID,
        Title: "Shared 2",
        Artist: "Owner",
        Album: "",
        Shared: true,
        Lyrics: false,
        Format: "MP3",
        SampleRate: 0,
        Bits: 0,
        duration: 60,
      },
    ]);
    await loadSharedList(true);
    expect([state.sharedOwner, state.sharedTracks]).toEqual([false, []]);
  });

  it("shares one request in flight and stays fresh for 30 s after its answer", async () => {
    const list = gates();
    const { sent } = fakeServer({ "GET catalog?shared=list": list.answer });
    const first = loadSharedList();
    const second = loadSharedList();
    await flush();
    expect(list.count).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    list.release(0, json({ owner: false, tracks: [shared(1)] }));
    await Promise.all([first, second]);

    await vi.advanceTimersByTimeAsync(29_999);
    await loadSharedList();
    expect(requests(sent, "catalog?shared=list")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    const third = loadSharedList();
    await flush();
    expect(requests(sent, "catalog?shared=list")).toBe(2);
    list.release(1, json({ owner: false, tracks: [] }));
    await third;
  });

  it("lets a forced request void the older one's answer", async () => {
    const list = gates();
    fakeServer({ "GET catalog?shared=list": list.answer });
    const older = loadSharedList();
    await flush();
    const forced = loadSharedList(true);
    await flush();
    expect(list.count).toBe(2);
    list.release(1, json({ owner: true, tracks: [shared(2)] }));
    await forced;
    list.release(0, json({ owner: false, tracks: [shared(1)] }));
    await older;
    expect([state.sharedOwner, state.sharedTracks.map((t) => t.ID)]).toEqual([true, [shared(2).ID]]);
  });

  it("changes nothing with an answer that arrives after access was withdrawn", async () => {
    const list = gates();
    fakeServer({ "GET catalog?shared=list": list.answer });
    const loading = loadSharedList();
    await flush();
    resetSharedAccess();
    list.release(0, json({ owner: true, tracks: [shared(1)] }));
    await loading;
    expect([state.shared, state.sharedOwner, state.sharedTracks]).toEqual([false, false, []]);
  });

  it("fails with the API client's text and keeps the list and its freshness as they were", async () => {
    const { sent } = fakeServer({
      "GET catalog?shared=list": [
        json({ owner: false, tracks: [shared(1)] }),
        plain("Доступ только для участников каталога", 403),
        json({ owner: false, tracks: [] }),
      ],
    });
    await loadSharedList();
    await expect(loadSharedList(true)).rejects.toThrow("Доступ только для участников каталога");
    expect(state.sharedTracks.map((t) => t.ID)).toEqual([shared(1).ID]);
    await loadSharedList();
    expect(requests(sent, "catalog?shared=list")).toBe(2);
  });

  it("forgets the list and its freshness when access is withdrawn", async () => {
    const { sent } = fakeServer({
      "GET catalog?shared=list": json({ owner: true, tracks: [shared(1)] }),
      "GET catalog": json([recording(3)]),
    });
    await loadCatalog();
    expect(catalogueLists().map((t) => t.ID)).toEqual([shared(1).ID, recording(3).ID]);
    resetSharedAccess();
    expect([state.shared, state.sharedOwner, state.sharedTracks]).toEqual([false, false, []]);
    expect(catalogueLists().map((t) => t.ID)).toEqual([recording(3).ID]);
    state.shared = true;
    await loadSharedList();
    expect(requests(sent, "catalog?shared=list")).toBe(2);
  });
});
