import { describe, expect, it } from "vitest";
import type { ServiceId } from "../state/core/sources";
import { provider } from "./recognise";

const yt = "dQw4w9WgXcQ";

describe("provider", () => {
  it.each<[string, ServiceId, string]>([
    [
      "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC",
      "sp",
      "https://open.spotify.com/embed/track/4uLU6hMCjMI75M1A2tKUQC",
    ],
    [
      "https://open.spotify.com/intl-de/album/1ATL5GLyefJaxhQzSPVrLX/",
      "sp",
      "https://open.spotify.com/embed/album/1ATL5GLyefJaxhQzSPVrLX",
    ],
    ["https://open.spotify.com/episode/abc123", "sp", "https://open.spotify.com/embed/episode/abc123"],
    [
      "https://soundcloud.com/some-band/a_song?si=1",
      "sc",
      "https://w.soundcloud.com/player/?url=" + encodeURIComponent("https://soundcloud.com/some-band/a_song?si=1"),
    ],
    [`https://youtu.be/${yt}`, "yt", `https://www.youtube-nocookie.com/embed/${yt}`],
    [`https://www.youtube.com/watch?v=${yt}&t=10`, "yt", `https://www.youtube-nocookie.com/embed/${yt}`],
    [`https://youtube.com/watch?v=${yt}`, "yt", `https://www.youtube-nocookie.com/embed/${yt}`],
    [`https://music.youtube.com/watch?v=${yt}`, "ytm", `https://www.youtube-nocookie.com/embed/${yt}`],
    ["https://music.yandex.ru/album/123/track/456", "ym", "https://music.yandex.ru/iframe/#track/456/123"],
    ["https://music.yandex.ru/album/123/", "ym", "https://music.yandex.ru/iframe/#album/123"],
    [
      "https://music.apple.com/us/album/name/1440?i=1441",
      "am",
      "https://embed.music.apple.com/us/album/name/1440?i=1441",
    ],
    ["https://vk.com/music/playlist/1_2", "vk", ""],
    ["https://vk.com/audio123", "vk", ""],
    ["https://archive.org/details/fixture-item", "ia", ""],
    ["https://bandcamp.com/anything", "bc", ""],
    ["https://artist.bandcamp.com/track/x", "bc", ""],
    ["https://www.deezer.com/track/3135556", "dz", ""],
    ["https://deezer.com/fr/album/302127/", "dz", ""],
    ["https://www.deezer.com:443/playlist/1", "dz", ""],
    ["  HTTPS://WWW.DEEZER.COM/track/1  ", "dz", ""],
  ])("%s is source %s framed by %j", (text, source, frame) => {
    const found = provider(text);
    expect(found).toEqual({ source, frame, link: new URL(text.trim()).href });
  });

  it.each([
    ["http", "http://www.deezer.com/track/1"],
    ["another port", "https://www.deezer.com:8443/track/1"],
    ["a user", "https://me@www.deezer.com/track/1"],
    ["a password", "https://me:pw@soundcloud.com/a/b"],
    ["a 10-character id", "https://youtu.be/dQw4w9WgXc"],
    ["a 12-character id", "https://www.youtube.com/watch?v=dQw4w9WgXcQQ"],
    ["a watch link without v", "https://www.youtube.com/watch?list=1"],
    ["a Spotify artist", "https://open.spotify.com/artist/4uLU6hMCjMI75M1A2tKUQC"],
    ["a Deezer artist", "https://www.deezer.com/artist/27"],
    ["a three-letter Deezer language", "https://www.deezer.com/fra/track/1"],
    ["SoundCloud with www", "https://www.soundcloud.com/a/b"],
    ["a SoundCloud profile alone", "https://soundcloud.com/some-band"],
    ["the archive with www", "https://www.archive.org/details/x"],
    ["an Apple Music artist", "https://music.apple.com/us/artist/x/1"],
    ["a Yandex Music track without album", "https://music.yandex.ru/track/456"],
    ["a look-alike Bandcamp host", "https://notbandcamp.com/x"],
    ["an unknown host", "https://example.com/track/1"],
    ["not a link", "Lumen Harbor Tidal Lines"],
  ])("does not recognise %s", (_, text) => {
    expect(provider(text)).toBeUndefined();
  });

  it("never gives Deezer a frame", () => {
    expect(provider("https://www.deezer.com/en/album/1")?.frame).toBe("");
  });
});
