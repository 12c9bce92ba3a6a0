import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { playerChannelName } from "../../api/player_channel";
import { fakeHost, resetPage, standInAudio } from "../../test_support";
import { answerOverlay, listenToOverlay, publishNowPlaying } from "./now_playing";
import { playNext, togglePlay } from "../player/queue";
import { pref } from "../core/prefs";
import type { PlayableTrack } from "../core/types";
import { state } from "../core/ui_state";

vi.mock("../player/queue", () => ({ togglePlay: vi.fn(), playNext: vi.fn(), resetQueueForTests: vi.fn() }));

const song: PlayableTrack = {
  ID: "vl:" + "1".repeat(24),
  Title: "Sine One",
  Artist: "Fixture Artist",
  Album: "",
  duration: 180,
};

interface Setup {
  name?: string;
  track?: PlayableTrack;
  playing?: boolean;
  liked?: boolean;
  prefs?: Record<string, unknown>;
  position?: number;
  length?: number;
}

// The four messages of one publish, as the shell and the card see them.
async function publishWith(setup: Setup) {
  const host = fakeHost();
  const { main } = standInAudio();
  main.currentTime = setup.position ?? 0;
  main.duration = setup.length ?? NaN;
  state.name = state.storageID = setup.name ?? "Гость";
  state.current = setup.track ?? null;
  state.playing = setup.playing ?? false;
  state.prefs = setup.prefs ?? {};
  state.lib.Likes = setup.liked && setup.track ? [setup.track.ID] : [];
  const card = new BroadcastChannel(playerChannelName);
  const seen: unknown[] = [];
  card.onmessage = (event) => seen.push(event.data);
  const stop = listenToOverlay();
  publishNowPlaying();
  await vi.waitFor(() => expect(seen).toHaveLength(1));
  stop();
  card.close();
  return {
    card: seen[0],
    commands: host.calls.map((c) => c.command),
    args: Object.fromEntries(host.calls.map((c) => [c.command, c.args])),
  };
}

beforeEach(resetPage);
afterEach(() => vi.clearAllMocks());

describe("publishNowPlaying", () => {
  it("tells the card, then the tray, the presence and the streaming page", async () => {
    const prefs = { obs: true, compact: 1, hidePaused: true, cover: "data:image/png;base64,AAAA" };
    const got = await publishWith({
      track: { ...song, art: "https://img.test/a.jpg" },
      playing: true,
      liked: true,
      prefs,
      position: 12.5,
      length: 181.4,
    });
    expect(got.commands).toEqual(["update_tray", "discord_presence", "playing"]);
    // The card gets the cover every view shows; the presence the track's own picture.
    expect(got.card).toEqual({
      title: "Sine One",
      artist: "Fixture Artist",
      art: "data:image/png;base64,AAAA",
      playing: true,
      prefs,
    });
    expect(got.args.update_tray).toEqual({
      title: "Fixture Artist — Sine One",
      active: true,
      liked: true,
      logged: true,
      hide: true,
    });
    expect(got.args.discord_presence).toEqual({
      enabled: true,
      title: "Sine One",
      artist: "Fixture Artist",
      art: "https://img.test/a.jpg",
      playing: true,
      showArt: true,
      showTime: true,
      elapsed: 12.5,
      duration: 181.4,
    });
    expect(got.args.playing).toEqual({ title: "Sine One", artist: "Fixture Artist", compact: true, hide: false });
  });

  it.each<[string, Setup, Record<string, Record<string, unknown>>]>([
    [
      "nothing current, before entering",
      { name: "" },
      {
        update_tray: { title: "", active: false, liked: false, logged: false, hide: true },
        discord_presence: { title: "", artist: "", art: "", playing: false, elapsed: 0, duration: 0 },
        playing: { title: "", artist: "", compact: false, hide: false },
      },
    ],
    [
      "a guest's paused track with the switches off",
      {
        track: song,
        prefs: { obs: false, hidePaused: true, tray: false, discord: false, rpcArt: false, rpcTime: false },
        position: 3,
      },
      {
        update_tray: { title: "Fixture Artist — Sine One", active: false, liked: false, logged: true, hide: false },
        discord_presence: { enabled: false, art: "", showArt: false, showTime: false, elapsed: 3, duration: 180 },
        playing: { title: "", artist: "Fixture Artist", compact: false, hide: true },
      },
    ],
    [
      "a stream of unknown length",
      { track: { ...song, duration: undefined }, playing: true, length: Infinity },
      { discord_presence: { elapsed: 0, duration: 0 } },
    ],
  ])("%s", async (_, setup, want) => {
    const got = await publishWith(setup);
    for (const [command, args] of Object.entries(want)) expect(got.args[command]).toMatchObject(args);
    // The shell refuses 0 and 1 for a flag.
    const flags = ["active", "liked", "logged", "hide", "enabled", "playing", "showArt", "showTime", "compact"];
    for (const args of Object.values(got.args))
      for (const key of flags) if (key in args) expect(typeof args[key]).toBe("boolean");
  });

  it("sends the card no title or artist while nothing is current", async () => {
    const got = await publishWith({ playing: false, prefs: { overlay: 3 } });
    expect(got.card).toEqual({ art: "", playing: false, prefs: { overlay: 3 } });
  });
});

describe("the card's messages", () => {
  it("greet, pause, skip and close through the channel", async () => {
    const host = fakeHost();
    standInAudio();
    state.name = state.storageID = "Гость";
    state.prefs = { overlay: 3 };
    const stop = listenToOverlay();
    const card = new BroadcastChannel(playerChannelName);
    const states: unknown[] = [];
    card.onmessage = (event) => states.push(event.data);
    for (const message of ["ready", "pause", "skip", "skip", "close", "hello"]) card.postMessage(message);
    await vi.waitFor(() => expect(pref("overlay")).toBe(0));
    await vi.waitFor(() => expect(states).toHaveLength(1));
    expect(host.calls.map((c) => c.command)).toEqual(["update_tray", "discord_presence", "playing"]);
    expect([vi.mocked(togglePlay).mock.calls.length, vi.mocked(playNext).mock.calls.length]).toEqual([1, 2]);
    stop();
    card.close();
  });

  it("show a full storage as a toast when closing", () => {
    state.storageID = "Гость";
    vi.stubGlobal("localStorage", {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("Хранилище заполнено", "QuotaExceededError");
      },
    });
    answerOverlay("close");
    expect(state.message).toBe("Хранилище заполнено");
  });
});
