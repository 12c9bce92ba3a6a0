import { beforeEach, describe, expect, it } from "vitest";
import { settings } from "../settings";
import { apiRequest } from "../state/core/requests";
import { state } from "../state/core/ui_state";
import { fakeHost, fakeServer, json, plain, resetPage } from "../test_support";
import {
  bases,
  isPublicService,
  loadEndpoints,
  mediaHost,
  profileMediaURL,
  signInRequest,
  TrackMediaURL,
} from "./client";
import { invokeCommand } from "./host";

beforeEach(resetPage);

const long = "Ж".repeat(150) + "z".repeat(150);

describe("apiRequest", () => {
  it.each([
    ["a plain-text refusal shows its text", plain("Проверьте логин и пароль", 401), "Проверьте логин и пароль"],
    ["a long refusal is cut to 200 characters", plain(long, 409), "Ж".repeat(150) + "z".repeat(50)],
    [
      "an HTML error page is hidden",
      { status: 502, type: "text/html", body: "<h1>Bad gateway</h1>" },
      "Сервис временно недоступен",
    ],
    [
      "a JSON error is hidden",
      { status: 500, type: "application/json", body: '{"error":"x"}' },
      "Сервис временно недоступен",
    ],
    [
      "markup in a plain refusal stays text",
      plain("<img src=x onerror=alert(1)>", 400),
      "<img src=x onerror=alert(1)>",
    ],
  ])("%s", async (_, answer, text) => {
    fakeServer({ "POST login": answer });
    await expect(apiRequest("login", { Login: "a", Password: "b" })).rejects.toSatisfy(
      (e: Error) => e.message === text,
    );
  });

  it("fails with the parser's text on a malformed success", async () => {
    fakeServer({ "GET library": { status: 200, body: "{" } });
    await expect(apiRequest("library")).rejects.toThrow(SyntaxError);
  });

  it("passes a network failure on", async () => {
    fakeServer({});
    await expect(apiRequest("library")).rejects.toThrow("Failed to fetch");
  });

  it("sends the bearer token, a body only when given, and picks the method", async () => {
    const { sent } = fakeServer({
      "GET library": json({ Revision: 0 }),
      "POST logout": json(true),
      "PUT library": json(3),
    });
    state.token = "a".repeat(48);
    await apiRequest("library");
    await apiRequest("logout", {});
    await expect(apiRequest("library", { Revision: 2 }, "PUT")).resolves.toBe(3);
    expect(sent.map((r) => [r.method, r.url, r.headers["Authorization"], r.headers["Content-Type"], r.body])).toEqual([
      ["GET", "http://127.0.0.1:47681/library", "Bearer " + "a".repeat(48), undefined, undefined],
      ["POST", "http://127.0.0.1:47681/logout", "Bearer " + "a".repeat(48), "application/json", "{}"],
      ["PUT", "http://127.0.0.1:47681/library", "Bearer " + "a".repeat(48), "application/json", '{"Revision":2}'],
    ]);
  });

  it("sends no Authorization header without a token", async () => {
    const { sent } = fakeServer({ "POST register": json({}) });
    await apiRequest("register", { Login: "x" });
    expect(sent[0].headers).not.toHaveProperty("Authorization");
  });
});

describe("signInRequest", () => {
  it.each([
    [plain(long, 401), "Ж".repeat(150) + "z".repeat(10)],
    [{ status: 503, type: "text/html", body: "<p>down</p>" }, "Сервис входа временно недоступен"],
  ])("refusal %# reads %s", async (answer, text) => {
    bases.api = settings.default_remote_base;
    const { sent } = fakeServer({ "POST music/finish": answer });
    state.token = "b".repeat(48);
    await expect(signInRequest("finish", { id: "1" })).rejects.toSatisfy((e: Error) => e.message === text);
    expect(sent[0].url).toBe(settings.signin_base + "/music/finish");
    expect(sent[0].headers).not.toHaveProperty("Authorization");
  });
});

describe("bases and media hosts", () => {
  it.each([
    [settings.default_remote_base, true],
    [settings.default_remote_base.toUpperCase(), false],
    [settings.default_remote_base + "/", false],
    [settings.default_remote_base + ":443", false],
    ["http://127.0.0.1:47681", false],
  ])("%s is the public service: %s", (api, expected) => {
    bases.api = api;
    expect(isPublicService()).toBe(expected);
  });

  it.each([
    ["vl:00000000000000000000000b", "cover", settings.cover_b_base],
    ["vl:000000000000000000000004", "cover", settings.cover_a_base],
    ["ia:item-z", "cover", settings.cover_a_base],
    ["vl:00000000000000000000000b", "audio", settings.audio_base],
    ["vl:00000000000000000000000b", "lyrics", settings.lyrics_base],
    ["vl:00000000000000000000000b", "motion", settings.lyrics_base],
  ] as const)("on the public service %s %s comes from %s", (id, kind, origin) => {
    bases.api = settings.default_remote_base;
    expect(TrackMediaURL({ ID: id }, kind)).toBe(`${origin}/media/tracks/${id}/${kind}`);
    bases.api = "http://127.0.0.1:5000";
    expect(TrackMediaURL({ ID: id }, kind)).toBe(`http://127.0.0.1:5000/media/tracks/${id}/${kind}`);
  });

  it("places profile media on the first cover host and gives nothing for a name the server never makes", () => {
    bases.api = settings.default_remote_base;
    const name = "0123456789abcdef".repeat(4) + ".png";
    expect(profileMediaURL(name)).toBe(settings.cover_a_base + "/media/profiles/" + name);
    for (const bad of [
      "",
      "a.png",
      name.toUpperCase(),
      name.replace(".png", ".jpeg"),
      "../" + name,
      name + "?x",
      "local:1.png",
    ])
      expect(profileMediaURL(bad)).toBe("");
    expect(mediaHost("signin")).toBe(settings.signin_base);
  });
});

describe("commands", () => {
  it("resolve with nothing outside the shell and leave the bases alone", async () => {
    await expect(
      invokeCommand("overlay", { enabled: false, width: 1, height: 1, position: 2 }),
    ).resolves.toBeUndefined();
    await loadEndpoints();
    expect(bases).toEqual({ api: "http://127.0.0.1:47681", catalog: "http://127.0.0.1:47682/dev" });
  });

  it("reach the shell with their arguments and fail with its text", async () => {
    const host = fakeHost({
      endpoints: () => ({ api: "http://127.0.0.1:40001", catalog: "http://127.0.0.1:40002/x" }),
      proxy: () => {
        throw "Проверьте адрес";
      },
    });
    await loadEndpoints();
    expect(bases).toEqual({ api: "http://127.0.0.1:40001", catalog: "http://127.0.0.1:40002/x" });
    await expect(invokeCommand("proxy", { address: "http://x" })).rejects.toThrow("Проверьте адрес");
    expect(host.calls).toEqual([
      { command: "endpoints", args: {} },
      { command: "proxy", args: { address: "http://x" } },
    ]);
  });
});
