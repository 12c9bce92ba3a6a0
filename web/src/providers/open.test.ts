import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCloseStation } from "../state/core/bindings";
import { fakeHost, resetPage } from "../test_support";
import type { PlayableTrack } from "../state/core/types";
import { state } from "../state/core/ui_state";
import { openRecording, openServiceSearch, openTrack } from "./open";
import { closeStation, openStation, sendPanelCommand } from "./station";

beforeEach(() => {
  resetPage();
  setCloseStation(closeStation);
});
afterEach(() => vi.restoreAllMocks());

const track = (ID: string, extra: Partial<PlayableTrack> = {}): PlayableTrack => ({
  ID,
  Title: "Tidal Lines",
  Artist: "Lumen Harbor",
  Album: "",
  ...extra,
});

function plainBrowser() {
  return vi.spyOn(window, "open").mockImplementation(() => null);
}

describe("openTrack", () => {
  it("opens each link where it belongs inside the shell", () => {
    const { calls } = fakeHost();
    openTrack("https://www.deezer.com/track/42");
    expect(state.station).toEqual({ link: "https://www.deezer.com/track/42", source: "dz", title: "/track/42" });
    expect(state.page).toBe("player");

    openTrack("https://youtu.be/dQw4w9WgXcQ");
    expect([state.embed, state.original, state.page]).toEqual([
      "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ",
      "https://youtu.be/dQw4w9WgXcQ",
      "player",
    ]);
    expect(state.station).toBeNull();

    openTrack("https://archive.org/details/x");
    expect(calls.filter((c) => c.command === "external")).toEqual([
      { command: "external", args: { link: "https://archive.org/details/x" } },
    ]);

    openTrack("https://example.com/x");
    expect(state.message).toBe("Проверьте ссылку на музыку");
  });

  it("outside the shell opens Deezer in the browser and SoundCloud in its widget", () => {
    const opened = plainBrowser();
    openTrack("https://www.deezer.com/track/42");
    expect(opened).toHaveBeenCalledWith("https://www.deezer.com/track/42", "_blank", "noopener,noreferrer");
    openTrack("https://soundcloud.com/a/b");
    expect(state.embed).toBe(
      "https://w.soundcloud.com/player/?url=" + encodeURIComponent("https://soundcloud.com/a/b"),
    );
    expect(state.station).toBeNull();
  });
});

describe("openRecording", () => {
  it.each<[string, PlayableTrack, unknown]>([
    [
      "a Deezer track in its player",
      track("dz:42"),
      { station: { link: "https://www.deezer.com/track/42", source: "dz", title: "Lumen Harbor — Tidal Lines" } },
    ],
    [
      "a SoundCloud link in its player",
      track("sc:1", { link: "https://soundcloud.com/a/b" }),
      { station: { link: "https://soundcloud.com/a/b", source: "sc", title: "Lumen Harbor — Tidal Lines" } },
    ],
    [
      "a YouTube track in the widget",
      track("yt:dQw4w9WgXcQ"),
      { embed: "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ" },
    ],
    [
      "a YouTube Music track in the widget",
      track("ytm:dQw4w9WgXcQ"),
      { embed: "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ" },
    ],
    ["a Spotify track in the browser", track("sp:4uLU6hMC"), { external: "https://open.spotify.com/track/4uLU6hMC" }],
    [
      "an Apple Music hit with a page in the browser",
      track("am:1", { link: "https://music.apple.com/us/album/x/1?i=2" }),
      { external: "https://music.apple.com/us/album/x/1?i=2" },
    ],
    [
      "an Apple Music hit without one as a search",
      track("am:1"),
      { external: "https://music.apple.com/us/search?term=Lumen%20Harbor%20Tidal%20Lines" },
    ],
    [
      "a SoundCloud hit without a link as a search in its player",
      track("sc:1"),
      {
        station: {
          link: "https://soundcloud.com/search/sounds?q=Lumen%20Harbor%20Tidal%20Lines",
          source: "sc",
          title: "Lumen Harbor Tidal Lines",
        },
      },
    ],
    [
      "a VK hit as a search in the browser",
      track("vk:1"),
      { external: "https://vk.com/audio?q=Lumen%20Harbor%20Tidal%20Lines" },
    ],
    ["a release card not at all", track("ref:1"), {}],
  ])("opens %s", (_, item, outcome) => {
    const { calls } = fakeHost();
    openRecording(item);
    const seen: Record<string, unknown> = {};
    if (state.station) seen.station = state.station;
    if (state.embed) seen.embed = state.embed;
    const external = calls.find((c) => c.command === "external");
    if (external) seen.external = external.args.link;
    expect(seen).toEqual(outcome);
  });

  it("takes the stored link of a track that carries none", () => {
    const { calls } = fakeHost();
    localStorage.setItem("link:ym:9", "https://music.yandex.ru/album/1/track/9");
    openRecording(track("ym:9"));
    expect(calls.find((c) => c.command === "external")?.args).toEqual({
      link: "https://music.yandex.ru/album/1/track/9",
    });
  });
});

describe("openServiceSearch", () => {
  it("picks a window, the player or the browser", async () => {
    const { calls } = fakeHost({ provider_window: () => Promise.reject("Неизвестная площадка") });
    openServiceSearch("a b", "sp", true);
    openServiceSearch("a b", "ia", false);
    await vi.waitFor(() => expect(state.message).toBe("Неизвестная площадка"));
    expect(calls.map((c) => [c.command, c.args.link])).toEqual([
      ["provider_window", "https://open.spotify.com/search/a%20b"],
      ["external", "https://archive.org/search?query=a%20b"],
    ]);
    openServiceSearch("a b", "dz", true);
    expect(state.station).toEqual({ link: "https://www.deezer.com/search/a%20b", source: "dz", title: "a b" });
  });

  it("opens a tab outside the shell", () => {
    const opened = plainBrowser();
    openServiceSearch("a b", "dz", true);
    expect(opened).toHaveBeenCalledWith("https://www.deezer.com/search/a%20b", "_blank", "noopener,noreferrer");
    expect(state.station).toBeNull();
  });
});

describe("the panel-command chain", () => {
  it("hands commands to the shell one at a time, in order, past a failure", async () => {
    let release: () => void = () => {};
    const started: string[] = [];
    fakeHost({
      music_panel: (args) => {
        started.push(String(args.action));
        if (args.action === "open") return new Promise<void>((done) => (release = done));
        if (args.action === "bounds") return Promise.reject("Нет размера");
        return null;
      },
    });
    void sendPanelCommand("open", "https://www.deezer.com/track/1", [0, 0, 10, 10]);
    void sendPanelCommand("bounds", "https://www.deezer.com/track/1", [0, 0, 10, 10]);
    const last = sendPanelCommand("hide");
    await new Promise((done) => setTimeout(done, 10));
    expect(started).toEqual(["open"]);
    release();
    await last;
    expect(started).toEqual(["open", "bounds", "hide"]);
    expect(state.message).toBe("Нет размера");
  });

  it("closes an open station and waits for the chain without one", async () => {
    const { calls } = fakeHost();
    openStation("https://www.deezer.com/track/1", "dz", "t");
    await closeStation();
    expect(state.station).toBeNull();
    await closeStation();
    expect(calls.filter((c) => c.command === "music_panel").map((c) => c.args)).toEqual([{ action: "close" }]);
  });
});
