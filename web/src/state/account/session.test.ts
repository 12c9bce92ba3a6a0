import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeHost, fakeServer, json, resetPage } from "../../test_support";
import { audio } from "../../player/audio";
import { uploadsSettled, toggleArtist } from "../library/library";
import { applySession, libraryResetText, prefsResetText, setReloadForTests, signOut } from "./session";
import type { SessionGrant } from "../core/types";
import { resetStateForTests, state } from "../core/ui_state";

beforeEach(() => {
  resetPage();
  fakeServer({ "GET catalog": json([]) });
});
afterEach(() => setReloadForTests(() => location.reload()));

const grant = (extra: Partial<SessionGrant> = {}): SessionGrant => ({
  name: "alice",
  storageID: "account-1",
  token: "d".repeat(48),
  provider: "",
  mail: "",
  recovery: "",
  shared: false,
  external: false,
  library: {
    Revision: 2,
    Artists: ["Mira Sol"],
    Likes: null,
    Albums: null,
    Tracks: null,
    Lists: [{ Name: "Road", IDs: null }],
    Privacy: null,
  },
  profile: { Accent: "" },
  ...extra,
});

describe("applySession", () => {
  it("enters a guest from the device's own copy and opens the picker while nothing is chosen", async () => {
    localStorage.setItem("settings:Гость", JSON.stringify({ volume: 0.3, speed: 1.5 }));
    await applySession(null);
    expect([state.name, state.storageID, state.token]).toEqual(["Гость", "Гость", ""]);
    expect(state.page).toBe("artists");
    expect([audio().volume, audio().playbackRate]).toEqual([0.3, 1.5]);
  });

  it.each([
    [{ Artists: ["X"] }, {}, "home"],
    [{}, { started: true }, "home"],
    [{}, {}, "artists"],
  ])("a guest with library %j and prefs %j starts on %s", async (lib, prefs, page) => {
    localStorage.setItem("library:Гость", JSON.stringify(lib));
    localStorage.setItem("settings:Гость", JSON.stringify(prefs));
    await applySession(undefined);
    expect(state.page).toBe(page);
  });

  it("takes an account's library from the grant, not from the device", async () => {
    localStorage.setItem("library:account-1", JSON.stringify({ Revision: 9, Artists: ["Old"] }));
    await applySession(grant());
    expect(state.lib.Revision).toBe(2);
    expect(state.lib.Artists).toEqual(["Mira Sol"]);
    expect(state.lib.Lists).toEqual([{ Name: "Road", IDs: [] }]);
    expect(state.page).toBe("home");
    expect(state.modal).toBe("");
  });

  it.each([
    ["settings:Гость", "{broken", prefsResetText],
    ["settings:Гость", "[]", prefsResetText],
    ["library:Гость", "{broken", libraryResetText],
    ["library:Гость", '"text"', libraryResetText],
  ])("a damaged %s entry is set aside and the guest still enters", async (key, text, toast) => {
    localStorage.setItem(key, text);
    await applySession(null);
    expect(state.page).toBe("artists");
    expect(state.message).toBe(toast);
    expect(localStorage.getItem(key)).toBeNull();
    expect(localStorage.getItem(key + ":damaged")).toBe(text);
    await applySession(null);
    expect(state.message).toBe(toast); // the toast of the first start stays until its timer; nothing new breaks
  });

  it.each([
    [2, ["vl:" + "1".repeat(24), "ia:two"]],
    [1, ["vl:" + "1".repeat(24)]],
    [0, []],
  ])("restore %s brings back %j of the last queue", async (restore, ids) => {
    const lastQueue = [
      { ID: "dz:5", Title: "Outside", Artist: "", Album: "" },
      { ID: "vl:" + "1".repeat(24), Title: "One", Artist: "", Album: "" },
      { ID: "ia:two", Title: "Two", Artist: "", Album: "" },
    ];
    localStorage.setItem("settings:Гость", JSON.stringify({ restore, lastQueue }));
    await applySession(null);
    expect(state.queue.map((t) => t.ID)).toEqual(ids);
    expect(state.current?.ID).toBe(ids[0]);
  });

  it("drops dz: entries of the cache index and picks the source of the platform pref", async () => {
    localStorage.setItem(
      "settings:Гость",
      JSON.stringify({ cacheIndex: { "dz:1": 5, "vl:x": 7 }, platform: 1, history: ["q"] }),
    );
    await applySession(null);
    expect(state.cached).toEqual({ "vl:x": 7 });
    expect(state.source).toBe("dz");
    expect(state.history).toEqual(["q"]);
  });

  it("shows the recovery code first", async () => {
    await applySession(grant({ recovery: "e".repeat(48), external: true, name: "listener_a1b2c3" }));
    expect(state.modal).toBe("Код восстановления");
    expect(state.recovery).toBe("e".repeat(48));
  });

  it("asks a browser account with an automatic name for a username once per device", async () => {
    const external = grant({ name: "listener_a1b2c3", external: true, provider: "sso" });
    await applySession(external);
    expect(state.modal).toBe("Выберите юзернейм");
    expect(JSON.parse(localStorage.getItem("settings:account-1")!)).toEqual({ askedUsername: true });
    resetStateForTests();
    await applySession(external);
    expect(state.modal).toBe("");
  });

  it.each(["listener_A1B2C3", "listener_a1b2c", "alice"])("does not ask %s", async (name) => {
    await applySession(grant({ name, external: true }));
    expect(state.modal).toBe("");
  });

  it("sends proxy, then the transport, inside the shell", async () => {
    const host = fakeHost();
    await applySession(grant());
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ["proxy", { address: "system" }],
      ["music_transport", { session: "", profile: "account-1" }],
    ]);
  });

  it("keeps going with a toast when the transport fails", async () => {
    fakeHost({
      proxy: () => {
        throw "Прокси занят";
      },
    });
    await applySession(null);
    expect(state.message).toBe("Прокси занят");
    expect(state.page).toBe("artists");
  });

  it("checks for an update 4.5 s later inside the shell", async () => {
    vi.useFakeTimers();
    const host = fakeHost({
      check_update: () => ({ current: "0.3.3", latest: "1.2.3", available: true, url: "https://u", notes: "" }),
    });
    await applySession(null);
    expect(host.calls.some((c) => c.command === "check_update")).toBe(false);
    await vi.advanceTimersByTimeAsync(4500);
    expect(host.calls.some((c) => c.command === "check_update")).toBe(true);
    expect(state.message).toBe("Доступно обновление v1.2.3");
  });
});

describe("signOut", () => {
  it("stops the transport, waits for the upload, logs out, pauses, closes the overlay and reloads", async () => {
    const order: string[] = [];
    const host = fakeHost({ music_transport: () => order.push("transport"), overlay: () => order.push("overlay") });
    fakeServer({
      "PUT library": async () => {
        await new Promise((done) => setTimeout(done, 30));
        order.push("upload done");
        return json(3);
      },
      "POST logout": (request) => {
        order.push("logout " + request.body + " " + request.headers["Authorization"]);
        return json(true);
      },
    });
    await applySession(grant());
    order.length = 0;
    host.calls.length = 0;
    const reload = vi.fn(() => order.push("reload"));
    setReloadForTests(reload);
    toggleArtist("New");
    await signOut();
    expect(order).toEqual(["transport", "upload done", "logout {} Bearer " + "d".repeat(48), "overlay", "reload"]);
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ["music_transport", { session: "" }],
      ["overlay", { enabled: false, width: 300, height: 60, position: 2 }],
    ]);
  });

  // [case, signed in, failing command, logout sent, reloaded, rejection, toast]
  const failures: Array<[string, boolean, string, boolean, boolean, string, string]> = [
    ["transport refused: nothing ends", true, "music_transport", false, false, "Окно занято", ""],
    [
      "overlay refused after the logout: told, and the page still reloads",
      true,
      "overlay",
      true,
      true,
      "",
      "Окно занято",
    ],
    ["overlay refused for a guest: stops", false, "overlay", false, false, "Окно занято", ""],
  ];
  it.each(failures)("%s", async (_, signedIn, failing, loggedOut, reloaded, rejection, toast) => {
    fakeHost({
      [failing]: () => {
        throw "Окно занято";
      },
    });
    const { sent } = fakeServer({ "POST logout": json(true) });
    await applySession(signedIn ? grant() : null);
    state.message = "";
    const reload = vi.fn();
    setReloadForTests(reload);
    if (rejection) await expect(signOut()).rejects.toThrow(rejection);
    else await signOut();
    expect(sent.some((r) => r.url.endsWith("/logout"))).toBe(loggedOut);
    expect(reload).toHaveBeenCalledTimes(reloaded ? 1 : 0);
    expect(state.message).toBe(toast);
  });

  it("sends no logout for a guest", async () => {
    const { sent } = fakeServer({});
    await applySession(null);
    const reload = vi.fn();
    setReloadForTests(reload);
    await signOut();
    await uploadsSettled();
    expect(sent.filter((r) => r.url.endsWith("/logout"))).toEqual([]);
    expect(reload).toHaveBeenCalledOnce();
  });
});
