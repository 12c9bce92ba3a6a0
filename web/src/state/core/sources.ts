import { settings } from "../../settings";

// The codes the catalogue server searches under; its table of sources must
// list the same codes in the same merge order (a test reads both).
type CatalogCode = "dz" | "ym" | "am" | "yt" | "ytm" | "ia" | "sc" | "sp";
// Outside services: the prefix of their TrackIDs.
export type ServiceId = CatalogCode | "vk" | "bc";
// Beside the services: the device, the server catalogue, Wikimedia Commons and
// all of them together.
export type SourceId = ServiceId | "local" | "vl" | "wc" | "all";

// How a source's recordings reach the listener: whole on this page, in the
// service's embed frame, or on the service's page.
type LinkKind = "full" | "widget" | "page" | "none";

export interface Source {
  // The Russian name; `english` where the English one differs.
  name: string;
  english?: string;
  color: string;
  // Asked through the catalogue server under this code.
  code?: CatalogCode;
  // Whether a query searches it; one that is not opens the service's site instead.
  searchable: boolean;
  links: LinkKind;
  // Its own player over the page inside the shell.
  station?: boolean;
  // With all sources: its hits come first and whole, one per pass, or it is not asked.
  merge: "whole" | "turns" | "none";
  // Its place among the settings' platform buttons, which is the stored value of
  // the pref "platform": a stored place must keep naming the same source, so a
  // new source takes the next free place.
  place: number;
  // The service's own search page for an encoded query.
  searchPage?: (query: string) => string;
}

// Every source, written in the order their hits are merged.
export const sources: { readonly [id in SourceId]: Source } = {
  local: {
    name: "На устройстве",
    english: "On device",
    color: "currentColor",
    searchable: true,
    links: "full",
    merge: "whole",
    place: 13,
  },
  vl: { name: "Vellomar", color: "#c3ff80", searchable: true, links: "full", merge: "whole", place: 12 },
  dz: {
    name: "Deezer",
    color: "#a238ff",
    code: "dz",
    searchable: true,
    links: "page",
    station: true,
    merge: "turns",
    place: 1,
    searchPage: (q) => `https://www.${settings.deezer_host}/search/${q}`,
  },
  ym: {
    name: "Яндекс Музыка",
    english: "Yandex Music",
    color: "#ffcf00",
    code: "ym",
    searchable: true,
    links: "page",
    merge: "turns",
    place: 7,
    searchPage: (q) => `https://${settings.yandex_music_host}/search?text=${q}`,
  },
  am: {
    name: "Apple Music",
    color: "#ff4663",
    code: "am",
    searchable: true,
    links: "page",
    merge: "turns",
    place: 5,
    searchPage: (q) => `https://${settings.apple_music_host}/us/search?term=${q}`,
  },
  yt: {
    name: "YouTube",
    color: "#ff1100",
    code: "yt",
    searchable: true,
    links: "widget",
    merge: "turns",
    place: 2,
    searchPage: (q) => `https://www.${settings.youtube_host}/results?search_query=${q}`,
  },
  ytm: {
    name: "YouTube Music",
    color: "#ff0033",
    code: "ytm",
    searchable: true,
    links: "widget",
    merge: "turns",
    place: 3,
    searchPage: (q) => `https://${settings.youtube_music_host}/search?q=${q}`,
  },
  wc: { name: "Wikimedia Commons", color: "#50bde6", searchable: true, links: "full", merge: "turns", place: 11 },
  ia: {
    name: "Internet Archive",
    color: "#d4d4d4",
    code: "ia",
    searchable: true,
    links: "full",
    merge: "turns",
    place: 10,
    searchPage: (q) => `https://${settings.archive_host}/search?query=${q}`,
  },
  sc: {
    name: "SoundCloud",
    color: "#ff5500",
    code: "sc",
    searchable: true,
    links: "widget",
    station: true,
    merge: "turns",
    place: 4,
    searchPage: (q) => `https://${settings.soundcloud_host}/search/sounds?q=${q}`,
  },
  sp: {
    name: "Spotify",
    color: "#1ed760",
    code: "sp",
    searchable: true,
    links: "page",
    merge: "turns",
    place: 6,
    searchPage: (q) => `https://${settings.spotify_host}/search/${q}`,
  },
  vk: {
    name: "VK Музыка",
    english: "VK Music",
    color: "#0077ff",
    searchable: false,
    links: "page",
    merge: "none",
    place: 8,
    searchPage: (q) => `https://${settings.vk_host}/audio?q=${q}`,
  },
  bc: {
    name: "Bandcamp",
    color: "#629aa9",
    searchable: false,
    links: "page",
    merge: "none",
    place: 9,
    searchPage: (q) => `https://${settings.bandcamp_domain}/search?q=${q}`,
  },
  all: {
    name: "Все источники",
    english: "All sources",
    color: "currentColor",
    searchable: true,
    links: "none",
    merge: "none",
    place: 0,
  },
};

const ids = Object.keys(sources) as SourceId[];

// The sources asked with all sources, in the order their hits are merged.
export const mergeOrder: readonly SourceId[] = ids.filter((id) => sources[id].merge !== "none");

// The source at each place of the platform buttons.
export const settingsOrder: readonly SourceId[] = [...ids].sort((a, b) => sources[a].place - sources[b].place);

// The source of a stored place; all sources for anything else.
export function sourceOfPlatform(place: unknown): SourceId {
  return Number.isInteger(place) && (place as number) >= 0 && (place as number) < settingsOrder.length
    ? settingsOrder[place as number]
    : "all";
}

// The source a TrackID's prefix names; all sources for any other.
export function sourceOf(track: { ID: string }): SourceId {
  const prefix = track.ID.split(":", 1)[0];
  return prefix !== "all" && Object.hasOwn(sources, prefix) ? (prefix as SourceId) : "all";
}

export function isFullTrack(track: { ID: string }): boolean {
  const prefix = track.ID.split(":", 1)[0];
  return track.ID.includes(":") && Object.hasOwn(sources, prefix) && sources[prefix as SourceId].links === "full";
}

// A single outside service: one with a site of its own to search.
export function isService(source: SourceId): boolean {
  return sources[source].searchPage !== undefined;
}

// The search page of a service for a query; nothing for the device, the
// catalogues, Wikimedia Commons and all sources.
export function serviceSearchPage(query: string, source: SourceId): string | undefined {
  return sources[source].searchPage?.(encodeURIComponent(query));
}

// The name as the settings label it: Russian, or both languages where they differ.
export function sourceLabel(source: SourceId): string | readonly [string, string] {
  const { name, english } = sources[source];
  return english === undefined ? name : [name, english];
}
