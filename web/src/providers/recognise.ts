import { settings } from "../settings";
import type { ServiceId } from "../state/core/sources";

// A link of an outside service as the page opens it: its service, the address
// of its embed frame (empty when the service has none) and the link in its
// normalised form.
export interface Recognised {
  source: ServiceId;
  frame: string;
  link: string;
}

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
  if (h === settings.youtube_host || h === "www." + settings.youtube_host || h === settings.youtube_music_host)
    return url.searchParams.get("v") ?? undefined;
  return undefined;
}

// Recognises a link of one of the ten services: https only, on the default
// port, without user or password.
export function provider(text: string): Recognised | undefined {
  const url = parse(text);
  if (!url || url.protocol !== "https:" || url.port !== "" || url.username !== "" || url.password !== "")
    return undefined;
  const h = url.hostname;
  const p = url.pathname;
  const link = url.href;
  const found = (source: ServiceId, frame = ""): Recognised => ({ source, frame, link });

  const spotify = h === settings.spotify_host ? spotifyPath.exec(p) : null;
  if (spotify) return found("sp", `https://${settings.spotify_host}/embed/${spotify[1]}/${spotify[2]}`);
  if (h === settings.soundcloud_host && soundcloudPath.test(p))
    return found("sc", `https://${settings.soundcloud_widget_host}/player/?url=${encodeURIComponent(link)}`);
  const id = youtubeID(url);
  if (id !== undefined) {
    if (!videoID.test(id)) return undefined;
    return found(
      h === settings.youtube_music_host ? "ytm" : "yt",
      `https://${settings.youtube_embed_host}/embed/${id}`,
    );
  }
  const yandex = h === settings.yandex_music_host ? yandexPath.exec(p) : null;
  if (yandex) {
    const fragment = yandex[2] ? `track/${yandex[2]}/${yandex[1]}` : `album/${yandex[1]}`;
    return found("ym", `https://${settings.yandex_music_host}/iframe/#${fragment}`);
  }
  if (h === settings.apple_music_host && applePath.test(p))
    return found("am", `https://embed.${settings.apple_music_host}${p}${url.search}`);
  if (h === settings.vk_host && (p.startsWith("/music") || p.startsWith("/audio"))) return found("vk");
  if (h === settings.archive_host && p.startsWith("/details/")) return found("ia");
  if (h === settings.bandcamp_domain || h.endsWith("." + settings.bandcamp_domain)) return found("bc");
  if ((h === settings.deezer_host || h === "www." + settings.deezer_host) && deezerPath.test(p)) return found("dz");
  return undefined;
}
