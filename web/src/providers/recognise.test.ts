import { describe, expect, it } from "vitest";
import { provider, serviceSearchPage } from "./recognise";

const yt = "dQw4w9WgXcQ";

describe("provider", () => {
  it.each<[string, number, string]>([
    ["https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC", 2, "https://open.spotify.com/embed/track/4uLU6hMCjMI75M1A2tKUQC"],
    ["https://open.spotify.com/intl-de/album/1ATL5GLyefJaxhQzSPVrLX/", 2, "https://open.spotify.com/embed/album/1ATL5GLyefJaxhQzSPVrLX"],
    ["https://open.spotify.com/episode/abc123", 2, "https://open.spotify.com/embed/episode/abc123"],
    ["https://soundcloud.com/some-band/a_song?si=1", 1, "https://w.soundcloud.com/player/?url=" + encodeURIComponent("https://soundcloud.com/some-band/a_song?si=1")],
    [`https://youtu.be/${yt}`, 5, `https://www.youtube-nocookie.com/embed/${yt}`],
    [`https://www.youtube.com/watch?v=${yt}&t=10`, 5, `https://www.youtube-nocookie.com/embed/${yt}`],
    [`https://youtube.com/watch?v=${yt}`, 5, `https://www.youtube-nocookie.com/embed/${yt}`],
    [`https://music.youtube.com/watch?v=${yt}`, 11, `https://www.youtube-nocookie.com/embed/${yt}`],
    ["https://music.yandex.ru/album/123/track/456", 3, "https://music.yandex.ru/iframe/#track/456/123"],
    ["https://music.yandex.ru/album/123/", 3, "https://music.yandex.ru/iframe/#album/123"],
    ["https://music.apple.com/us/album/name/1440?i=1441", 10, "https://embed.music.apple.com/us/album/name/1440?i=1441"],
    ["https://vk.com/music/playlist/1_2", 4, ""],
    ["https://vk.com/audio123", 4, ""],
    ["https://archive.org/details/fixture-item", 12, ""],
    ["https://bandcamp.com/anything", 13, ""],
    ["https://artist.bandcamp.com/track/x", 13, ""],
    ["https://www.deezer.com/track/3135556", 0, ""],
    ["https://deezer.com/fr/album/302127/", 0, ""],
    ["https://www.deezer.com:443/playlist/1", 0, ""],
    ["  HTTPS://WWW.DEEZER.COM/track/1  ", 0, ""],
  ])("%s is source %i framed by %j", (text, i, frame) => {
    const found = provider(text);
    expect(found).toEqual({ i, frame, link: new URL(text.trim()).href });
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

describe("serviceSearchPage", () => {
  it.each<[number, string | undefined]>([
    [0, "https://www.deezer.com/search/a%20b%26c"],
    [1, "https://soundcloud.com/search/sounds?q=a%20b%26c"],
    [2, "https://open.spotify.com/search/a%20b%26c"],
    [3, "https://music.yandex.ru/search?text=a%20b%26c"],
    [4, "https://vk.com/audio?q=a%20b%26c"],
    [5, "https://www.youtube.com/results?search_query=a%20b%26c"],
    [10, "https://music.apple.com/us/search?term=a%20b%26c"],
    [11, "https://music.youtube.com/search?q=a%20b%26c"],
    [12, "https://archive.org/search?query=a%20b%26c"],
    [13, "https://bandcamp.com/search?q=a%20b%26c"],
    [6, undefined],
    [7, undefined],
    [8, undefined],
    [9, undefined],
  ])("source %i searches at %s", (source, page) => {
    expect(serviceSearchPage("a b&c", source)).toBe(page);
  });
});
