import { settings } from "../settings";

// A link of an outside service as the page opens it: its source number, the
// address of its embed frame (empty when the service has none) and the link in
// its normalised form.
export interface Recognised {
  i: number;
  frame: string;
  link: string;
}

const DEEZER = 0;
const SOUNDCLOUD = 1;
const SPOTIFY = 2;
const YANDEX = 3;
const VK = 4;
const YOUTUBE = 5;
const APPLE = 10;
const YOUTUBE_MUSIC = 11;
const ARCHIVE = 12;
const BANDCAMP = 13;

const spotifyPath = /^\/(?:intl-\w+\/)?(track|album|playlist|episode)\/([A-Za-z0-9]+)\/?$/;
const soundcloudPath = /^\/[\w-]+\/[\w-]+/;
const videoID = /^[A-Za-z0-9_-]{11}$/;
const yandexPath = /^\/album\/(\d+)(?:\/track\/(\d+))?\/?$/;
const applePath = /^\/[a-z]{2}\/(?:album|song|playlist)\//;
const deezerPath = /^\/(?:[a-z]{2}\/)?(?:track|album|playlist)\/\d+\/?$/;

function parse(text: string): URL | undefined {
  try {
    return new URL(text.trim());
  } catch {
    return undefined;
  }
}

function youtubeID(url: URL): string | undefined {
  const h = url.hostname;
  if (h === settings.youtube_short_host) return url.pathname.slice(1);
  if (h === settings.youtube_host || h === "www." + settings.youtube_host || h === settings.youtube_music_host) return url.searchParams.get("v") ?? undefined;
  return undefined;
}

// Recognises a link of one of the ten services: https only, on the default
// port, without user or password.
export function provider(text: string): Recognised | undefined {
  const url = parse(text);
  if (!url || url.protocol !== "https:" || url.port !== "" || url.username !== "" || url.password !== "") return undefined;
  const h = url.hostname;
  const p = url.pathname;
  const link = url.href;
  const found = (i: number, frame = ""): Recognised => ({ i, frame, link });

  const spotify = h === settings.spotify_host ? spotifyPath.exec(p) : null;
  if (spotify) return found(SPOTIFY, `https://${settings.spotify_host}/embed/${spotify[1]}/${spotify[2]}`);
  if (h === settings.soundcloud_host && soundcloudPath.test(p))
    return found(SOUNDCLOUD, `https://${settings.soundcloud_widget_host}/player/?url=${encodeURIComponent(link)}`);
  const id = youtubeID(url);
  if (id !== undefined) {
    if (!videoID.test(id)) return undefined;
    return found(h === settings.youtube_music_host ? YOUTUBE_MUSIC : YOUTUBE, `https://${settings.youtube_embed_host}/embed/${id}`);
  }
  const yandex = h === settings.yandex_music_host ? yandexPath.exec(p) : null;
  if (yandex) {
    const fragment = yandex[2] ? `track/${yandex[2]}/${yandex[1]}` : `album/${yandex[1]}`;
    return found(YANDEX, `https://${settings.yandex_music_host}/iframe/#${fragment}`);
  }
  if (h === settings.apple_music_host && applePath.test(p)) return found(APPLE, `https://embed.${settings.apple_music_host}${p}${url.search}`);
  if (h === settings.vk_host && (p.startsWith("/music") || p.startsWith("/audio"))) return found(VK);
  if (h === settings.archive_host && p.startsWith("/details/")) return found(ARCHIVE);
  if (h === settings.bandcamp_domain || h.endsWith("." + settings.bandcamp_domain)) return found(BANDCAMP);
  if ((h === settings.deezer_host || h === "www." + settings.deezer_host) && deezerPath.test(p)) return found(DEEZER);
  return undefined;
}

// The search page of a service for a query; nothing for the device, the
// catalogues, Wikimedia Commons and all sources.
export function serviceSearchPage(query: string, source: number): string | undefined {
  const q = encodeURIComponent(query);
  const prefixes: Record<number, string> = {
    [DEEZER]: `https://www.${settings.deezer_host}/search/`,
    [SOUNDCLOUD]: `https://${settings.soundcloud_host}/search/sounds?q=`,
    [SPOTIFY]: `https://${settings.spotify_host}/search/`,
    [YANDEX]: `https://${settings.yandex_music_host}/search?text=`,
    [VK]: `https://${settings.vk_host}/audio?q=`,
    [YOUTUBE]: `https://www.${settings.youtube_host}/results?search_query=`,
    [APPLE]: `https://${settings.apple_music_host}/us/search?term=`,
    [YOUTUBE_MUSIC]: `https://${settings.youtube_music_host}/search?q=`,
    [ARCHIVE]: `https://${settings.archive_host}/search?query=`,
    [BANDCAMP]: `https://${settings.bandcamp_domain}/search?q=`,
  };
  const prefix = prefixes[source];
  return prefix === undefined ? undefined : prefix + q;
}
