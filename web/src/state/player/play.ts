import { audio, isNewest, nextGeneration, setSource } from "../../player/audio";
import { closeStation, openRecording } from "../core/bindings";
import { setupEqualiser } from "./equaliser";
import { cacheStore, downloadedTracks, isCached } from "../core/cache";
import { catalogueLists, loadSharedList } from "../library/catalog";
import { preloadCovers } from "../library/covers";
import { pref, setPref } from "../core/prefs";
import { cancelSearch, catalogSearch, rememberQuery, searchSources } from "../search/search";
import { storedDuration, writeSide } from "../core/side_records";
import { isFullTrack, sourceOfPlatform } from "../core/sources";
import { findPlayableMatch, isSharedTrack, resolvePlayable, sameTitleAndArtist } from "../library/tracks";
import type { PlayableTrack } from "../core/types";
import { notifyChange, showToast, state } from "../core/ui_state";
import { clearPreload, preloadTrack, preloadedID, streamOf, takePreloaded, unavailableText } from "./preload";

export const streamFailedText = "Поток недоступен. Выберите другую версию.";

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

function firstPerformer(artist: string): string {
  const comma = artist.indexOf(",");
  return comma < 0 ? artist : artist.slice(0, comma);
}

// A release card's query: its first performer and its title.
function cardQuery(card: PlayableTrack): string {
  return firstPerformer(card.Artist) + " " + card.Title;
}

// A track that stands for a release card: on all sources one the device or the
// catalogues hold, else a hit of the chosen source.
async function cardMatch(card: PlayableTrack, query: string): Promise<PlayableTrack | undefined> {
  const chosen = sourceOfPlatform(pref("platform"));
  const candidates =
    chosen === "all"
      ? [...downloadedTracks(), ...catalogueLists()]
      : await catalogSearch(query, chosen).catch(() => []);
  const wanted: PlayableTrack = { ...card, Artist: firstPerformer(card.Artist) };
  return candidates.find((candidate) => sameTitleAndArtist(wanted, candidate));
}

// The queue: the played track, then the list's full entries other than the
// requested and the played one, in list order.
function queueFrom(played: PlayableTrack, requestedID: string, list: readonly PlayableTrack[]): PlayableTrack[] {
  return [played, ...list.filter((t) => isFullTrack(t) && t.ID !== requestedID && t.ID !== played.ID)];
}

// What stays in the queue: a shared track keeps no ticketed address.
function queued(track: PlayableTrack): PlayableTrack {
  if (!isSharedTrack(track)) return track;
  const copy: PlayableTrack = { ...track, Shared: true };
  delete copy.stream;
  return copy;
}

export async function playTrack(track: PlayableTrack, list: readonly PlayableTrack[] = [track]): Promise<void> {
  void closeStation().catch(showToast);
  const g = nextGeneration();
  if (state.search) {
    rememberQuery();
    cancelSearch();
  }
  state.search = false;
  state.embed = "";
  state.loading = true;
  const element = audio();
  element.pause();
  const held = preloadedID();
  if (held !== undefined && held !== track.ID) clearPreload();
  notifyChange();

  try {
    let played = track;
    if (track.ID.startsWith("ref:")) {
      const query = cardQuery(track);
      const found = await cardMatch(track, query);
      if (!isNewest(g)) return;
      if (!found) {
        searchSources(query);
        return;
      }
      played = found;
    }
    if (!isFullTrack(played)) {
      if (state.shared) await loadSharedList().catch(() => {});
      if (!isNewest(g)) return;
      const match = findPlayableMatch(played);
      if (!match) {
        openRecording(played);
        return;
      }
      played = match;
    }

    let body = await takePreloaded(played.ID);
    if (!isNewest(g)) return;
    const indexed = isCached(played.ID);
    if (!body && !indexed) {
      played = await resolvePlayable(played);
      if (!isNewest(g)) return;
    }
    if (!body && indexed) {
      const stored = await cacheStore(played.ID);
      if (!isNewest(g)) return;
      if (stored instanceof Blob) body = stored;
    }
    const address = streamOf(played);
    if (!body && address === "") throw new Error(unavailableText);

    clearPreload();
    setSource(body, address);
    setupEqualiser();
    element.onerror = () => {
      if (isNewest(g)) showToast(streamFailedText);
    };

    if (knownDuration(played.duration)) writeSide("duration:", played.ID, String(played.duration));
    else played = { ...played, duration: storedDuration(played.ID) ?? 0 };

    const rate = pref("speed");
    element.defaultPlaybackRate = rate;
    element.playbackRate = rate;
    const current = queued(played);
    state.current = current;
    state.queue = queueFrom(current, track.ID, list);
    notifyChange();
    try {
      await element.play();
    } catch (error) {
      // A media error has its own message from the element's error handler.
      if (element.error) return;
      throw error;
    }
    if (!isNewest(g)) return;
    preloadTrack(state.queue[1]);
    preloadCovers(state.queue);
    setPref("lastQueue", state.queue);
  } catch (error) {
    if (isNewest(g) && !isAbort(error)) showToast(error);
  } finally {
    if (isNewest(g)) {
      state.loading = false;
      notifyChange();
    }
  }
}

function knownDuration(seconds: number | undefined): seconds is number {
  return typeof seconds === "number" && Number.isFinite(seconds) && seconds > 0;
}
