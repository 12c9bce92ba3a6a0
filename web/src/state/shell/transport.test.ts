import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { bases } from "../../api/client";
import { settings } from "../../settings";
import { fakeHost, resetPage, type HostCall } from "../../test_support";
import { setCloseStation } from "../core/bindings";
import { applyTransport, streamingAllowed } from "./transport";
import { state } from "../core/ui_state";

const token = "c".repeat(48);

beforeEach(resetPage);
afterEach(() => setCloseStation(async () => {}));

// A member of the shared catalogue signed in to the public service, inside the shell.
function streamingMember(): void {
  bases.api = settings.default_remote_base;
  Object.assign(state, { shared: true, token, storageID: "member-key", name: "member" });
}

const pairs = (calls: HostCall[]) =>
  calls.filter((c) => c.command === "proxy" || c.command === "music_transport").map((c) => [c.command, c.args]);

describe("streamingAllowed", () => {
  it("allow streaming only to a member on the public service inside the shell", () => {
    streamingMember();
    expect(streamingAllowed()).toBe(false);
    fakeHost();
    expect(streamingAllowed()).toBe(true);
    for (const change of [{ shared: false }, { token: "" }]) {
      const saved = { shared: state.shared, token: state.token };
      Object.assign(state, change);
      expect(streamingAllowed(), JSON.stringify(change)).toBe(false);
      Object.assign(state, saved);
    }
    bases.api = "http://127.0.0.1:47681";
    expect(streamingAllowed()).toBe(false);
  });
});

describe("applyTransport", () => {
  it.each([
    [
      "a guest",
      {},
      false,
      [
        ["proxy", { address: "system" }],
        ["music_transport", { session: "" }],
      ],
    ],
    [
      "a member streaming",
      {},
      true,
      [
        ["proxy", { address: "system" }],
        ["music_transport", { session: token, profile: "member-key" }],
      ],
    ],
    [
      "a member whose access went, mode 2 kept",
      { proxy: 2 },
      "lost",
      [
        ["proxy", { address: "system" }],
        ["music_transport", { session: "", profile: "member-key" }],
      ],
    ],
    [
      "mode off",
      { proxy: 0 },
      true,
      [
        ["proxy", { address: "" }],
        ["music_transport", { session: "", profile: "member-key" }],
      ],
    ],
    [
      "an own proxy",
      { proxy: 3, proxyURL: "http://10.0.0.1:3128" },
      false,
      [
        ["proxy", { address: "http://10.0.0.1:3128" }],
        ["music_transport", { session: "" }],
      ],
    ],
    [
      "an own proxy not saved yet",
      { proxy: 3 },
      false,
      [
        ["proxy", { address: "" }],
        ["music_transport", { session: "" }],
      ],
    ],
    [
      "the unavailable mode 4",
      { proxy: 4 },
      true,
      [
        ["proxy", { address: "" }],
        ["music_transport", { session: "", profile: "member-key" }],
      ],
    ],
    [
      "a stored value no control writes",
      { proxy: 7 },
      true,
      [
        ["proxy", { address: "" }],
        ["music_transport", { session: "", profile: "member-key" }],
      ],
    ],
  ])("%s sends %#", async (_, prefs, who, expected) => {
    const host = fakeHost();
    if (who) streamingMember();
    if (who === "lost") state.shared = false;
    state.prefs = prefs;
    await applyTransport();
    expect(pairs(host.calls)).toEqual(expected);
    expect(state.message).toBe("");
  });

  it("waits for the station to close before it sends anything", async () => {
    const host = fakeHost();
    let closed!: () => void;
    setCloseStation(() => new Promise<void>((done) => (closed = done)));
    const applying = applyTransport();
    await new Promise((done) => setTimeout(done, 0));
    expect(pairs(host.calls)).toEqual([]);
    closed();
    await applying;
    expect(pairs(host.calls).map(([command]) => command)).toEqual(["proxy", "music_transport"]);
  });

  it("shows a refused proxy and then sends no transport; a refused transport is a toast too; it never rejects", async () => {
    const refusing = fakeHost({
      proxy: () => {
        throw "Проверьте адрес";
      },
    });
    await expect(applyTransport()).resolves.toBeUndefined();
    expect(pairs(refusing.calls).map(([command]) => command)).toEqual(["proxy"]);
    expect(state.message).toBe("Проверьте адрес");

    const noRelay = fakeHost({
      music_transport: () => {
        throw "Войдите в Vellomar";
      },
    });
    await expect(applyTransport()).resolves.toBeUndefined();
    expect(pairs(noRelay.calls).map(([command]) => command)).toEqual(["proxy", "music_transport"]);
    expect(state.message).toBe("Войдите в Vellomar");
  });

  it("sends nothing outside the shell and does not fail there", async () => {
    await expect(applyTransport()).resolves.toBeUndefined();
    expect(state.message).toBe("");
  });
});
