import { beforeEach, describe, expect, it } from "vitest";
import { fakeHost, fakeServer, json, plain, resetPage, type SentRequest } from "../../test_support";
import { listenTime, postSocial } from "./social";
import { state, subscribeState } from "../core/ui_state";

beforeEach(() => {
  resetPage();
  Object.assign(state, { name: "alice", storageID: "alice", token: "a".repeat(48) });
});

// An answer held back until the test lets it go.
function gate() {
  let open!: (body: unknown) => void;
  const answer = new Promise<{ body: string }>((done) => (open = (body) => done({ body: JSON.stringify(body) })));
  return { answer: () => answer, open };
}

const flush = () => new Promise((done) => setTimeout(done, 0));

describe("postSocial", () => {
  it("sends nothing for a guest and tells only an action so", async () => {
    const { sent } = fakeServer({});
    state.token = "";
    await postSocial();
    expect(state.message).toBe("");
    await postSocial("friend", "bob");
    expect(state.message).toBe("Войдите в аккаунт для общения");
    expect(sent).toEqual([]);
  });

  it("reads with GET and acts with POST of {Kind, Value, Room}", async () => {
    const { sent } = fakeServer({ "GET social": json({}), "POST social": json({ friends: ["bob"] }) });
    await postSocial();
    await postSocial("message", " привет ", "Крыша");
    expect(sent.map((r: SentRequest) => [r.method, r.body])).toEqual([
      ["GET", undefined],
      ["POST", JSON.stringify({ Kind: "message", Value: " привет ", Room: "Крыша" })],
    ]);
    expect(sent[1].headers.Authorization).toBe("Bearer " + "a".repeat(48));
    expect(state.social.friends).toEqual(["bob"]);
  });

  it("stores null, missing and malformed lists as empty ones", async () => {
    fakeServer({
      "GET social": json({
        all: null,
        friends: [null, "bob", 7],
        messages: [{ Name: "bob", Text: "hi" }, "x"],
        monthly: "no",
        rooms: null,
        shared: null,
      }),
    });
    await postSocial();
    expect(state.social).toEqual({
      all: [],
      friends: ["bob"],
      messages: [{ Name: "bob", Text: "hi", Room: "", At: 0 }],
      monthly: [],
      requests: [],
      themes: [],
    });
  });

  it("applies only answers newer than the last one applied, whatever order they arrive in", async () => {
    const slowPoll = gate();
    fakeServer({ "GET social": slowPoll.answer, "POST social": json({ friends: ["bob"] }) });
    const poll = postSocial();
    await postSocial("friend", "bob");
    expect(state.social.friends).toEqual(["bob"]);
    slowPoll.open({ friends: [] });
    await poll;
    expect(state.social.friends).toEqual(["bob"]);
  });

  it("keeps one poll in flight", async () => {
    const slowPoll = gate();
    const { sent } = fakeServer({ "GET social": slowPoll.answer });
    const first = postSocial();
    const second = postSocial();
    expect(second).toBe(first);
    slowPoll.open({ requests: ["carol"] });
    await first;
    expect(sent).toHaveLength(1);
    expect(state.social.requests).toEqual(["carol"]);
  });

  it("renders nothing for a poll that brings nothing new", async () => {
    fakeServer({
      "GET social": [json({ friends: ["bob"] }), json({ friends: ["bob"] }), json({ friends: ["bob", "carol"] })],
    });
    let renders = 0;
    subscribeState(() => renders++);
    await postSocial();
    await postSocial();
    expect(renders).toBe(1);
    await postSocial();
    expect([renders, state.social.friends]).toEqual([2, ["bob", "carol"]]);
  });

  it("rejects with the server's text and leaves the feed as it was", async () => {
    fakeServer({
      "GET social": json({ friends: ["bob"] }),
      "POST social": plain("Пользователь ограничил заявки", 403),
    });
    await postSocial();
    await expect(postSocial("friend", "carol")).rejects.toThrow("Пользователь ограничил заявки");
    expect(state.social.friends).toEqual(["bob"]);
  });
});

describe("shared access from the feed", () => {
  it("granted: sets it, re-applies the transport and loads the shared list", async () => {
    const host = fakeHost();
    const { sent } = fakeServer({
      "GET social": json({ shared: true }),
      "GET catalog?shared=list": json({
        owner: false,
        tracks: [{ ID: "vl:" + "1".repeat(24), Title: "T", Artist: "A", Album: "" }],
      }),
    });
    await postSocial();
    await flush();
    expect(state.shared).toBe(true);
    expect(host.calls.map((c) => c.command)).toEqual(["proxy", "music_transport"]);
    expect(sent.map((r) => r.url.split("/").pop())).toEqual(["social", "catalog?shared=list"]);
    expect(state.sharedTracks.map((t) => [t.Shared, t.Lyrics])).toEqual([[true, false]]);
  });

  it("withdrawn: clears the list, re-applies the transport and leaves the shared tab", async () => {
    const host = fakeHost();
    fakeServer({ "GET social": json({ shared: false }) });
    Object.assign(state, {
      shared: true,
      sharedOwner: true,
      sharedTracks: [{ ID: "x", Title: "", Artist: "", Album: "" }],
      tab: 4,
    });
    await postSocial();
    await flush();
    expect([state.shared, state.sharedOwner, state.sharedTracks, state.tab]).toEqual([false, false, [], 1]);
    expect(host.calls.map((c) => c.command)).toEqual(["proxy", "music_transport"]);
  });

  it("a stale answer cannot flip access back", async () => {
    const host = fakeHost();
    const stale = gate();
    fakeServer({ "GET social": stale.answer, "POST social": json({ shared: false }) });
    state.shared = true;
    const poll = postSocial();
    await postSocial("unfriend", "owner");
    stale.open({ shared: true });
    await poll;
    await flush();
    expect(state.shared).toBe(false);
    expect(host.calls.map((c) => c.command)).toEqual(["proxy", "music_transport"]);
  });

  it("a shared list that arrives after access went changes nothing", async () => {
    fakeHost();
    const list = gate();
    fakeServer({
      "GET social": [json({ shared: true }), json({ shared: false })],
      "GET catalog?shared=list": list.answer,
    });
    await postSocial();
    await postSocial();
    list.open({ owner: true, tracks: [{ ID: "vl:" + "2".repeat(24) }] });
    await flush();
    expect([state.shared, state.sharedOwner, state.sharedTracks]).toEqual([false, false, []]);
  });
});

describe("listening time", () => {
  it.each([
    [0, "0 сек"],
    [59, "59 сек"],
    [60, "1 мин"],
    [90, "2 мин"],
    [3599, "60 мин"],
    [3600, "1.0 ч"],
    [5400, "1.5 ч"],
  ])("%i s reads %s", (seconds, shown) => {
    expect(listenTime(seconds)).toBe(shown);
  });
});
