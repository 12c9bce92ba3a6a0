import { fetchArtists } from "../api/catalogue";
import { setArtistPicture } from "./sources";
import { notifyChange, state } from "./ui_state";

// Until the searches land, searching opens the panel with the query.
export function searchSources(query: string): void {
  state.query = query;
  state.search = true;
  notifyChange();
}

export function setQuery(query: string): void {
  state.query = query;
  notifyChange();
}

// Performer names of the catalogue's artist list; their pictures are remembered.
export async function loadArtists(query: string): Promise<string[]> {
  const artists = await fetchArtists(query);
  for (const artist of artists) if (artist.art !== undefined) setArtistPicture(artist.name, artist.art);
  return artists.map((artist) => artist.name);
}
