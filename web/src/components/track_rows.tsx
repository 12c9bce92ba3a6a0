import { Component } from "preact";
import { openTrack } from "../state/core/bindings";
import { codecBadgeText } from "../state/library/codec";
import { saveToCache } from "../state/device/downloads";
import { isCached } from "../state/core/cache";
import { coverFor } from "../state/library/covers";
import { english, sourceTitle, tr } from "../state/core/i18n";
import { listHolds, toggleAlbum, toggleLike } from "../state/library/library";
import { Dialogs } from "../state/core/names";
import { formatTime } from "../state/player/element";
import { playTrack } from "../state/player/play";
import { pref } from "../state/core/prefs";
import { deezerTrackPage, trackKey } from "../state/core/provider_links";
import { showServiceBadges } from "../state/search/search";
import { isFullTrack, sourceOf, sources } from "../state/core/sources";
import { findPlayableMatch } from "../state/library/tracks";
import type { PlayableTrack } from "../state/core/types";
import { openTrackDialog, showToast, state } from "../state/core/ui_state";
import { insideShell } from "../state/shell/window";
import { useRowWindow } from "./row_window";
import { ServiceBadge } from "./service_badge";
import "../styles/rows.css";

// The small text of a row: how the track would play.
export function rowLabel(item: PlayableTrack, shell: boolean): string {
  if (item.Shared === true && typeof item.duration === "number" && item.duration > 0) return formatTime(item.duration);
  if (item.ID.startsWith("local:")) return tr("Файл", "File");
  if (isFullTrack(item)) return tr("Целиком", "Full");
  if (findPlayableMatch(item)) return tr("Из медиатеки", "From library");
  const source = sourceOf(item);
  const name = sourceTitle(source);
  if (shell && sources[source].station === true) return name;
  if (sources[source].links === "widget") return tr("Виджет", "Widget");
  return name + " ↗";
}

interface RowProps {
  item: PlayableTrack;
  place: number;
  cover: string;
  label: string;
  codec: string;
  codecDetail: string;
  lossless: boolean;
  liked: boolean;
  album: boolean;
  saved: boolean;
  full: boolean;
  deezer: boolean;
  removable: boolean;
  badges: boolean;
  english: boolean;
}

// A row's button; what it does is read from `data-act` by the list's one handler.
function rowButton(act: string, label: string, glyph: string, active = false, disabled = false) {
  return (
    <button
      type="button"
      class={active ? "icon active" : "icon"}
      title={label}
      aria-label={label}
      disabled={disabled}
      data-act={act}
    >
      <i class={"glyph " + glyph} />
    </button>
  );
}

// A row renders again only when what it shows changes, not on every change of
// the page's state.
class TrackRow extends Component<RowProps> {
  shouldComponentUpdate(next: RowProps): boolean {
    const now = this.props as unknown as Record<string, unknown>;
    const then = next as unknown as Record<string, unknown>;
    for (const key in then) if (now[key] !== then[key]) return true;
    return false;
  }

  render({
    item,
    place,
    cover,
    label,
    codec,
    codecDetail,
    lossless,
    liked,
    album,
    saved,
    full,
    deezer,
    removable,
    badges,
  }: RowProps) {
    return (
      <div class="track row" data-place={place}>
        <button type="button" class="trackTitle" data-act="play">
          {/* Lazy before the address: an image given its address first loads at once, in sight or not. */}
          <img loading="lazy" decoding="async" width={44} height={44} alt="" src={cover} />
          <span class="names">
            <b>{item.Title}</b>
            <span class="muted">{item.Artist}</span>
          </span>
        </button>
        {badges && <ServiceBadge source={sourceOf(item)} />}
        {codec !== "" && (
          <span class={lossless ? "codec lossless" : "codec"} title={codecDetail}>
            {codec}
          </span>
        )}
        <small class="rowLabel">{label}</small>
        {rowButton("album", tr("Сохранить альбом", "Save album"), "folder", album)}
        {rowButton("playlist", tr("В плейлист", "Add to playlist"), "plus")}
        {rowButton("like", tr("Любимые", "Favorites"), liked ? "heart filled" : "heart", liked)}
        {deezer && rowButton("deezer", tr("Открыть в окне Deezer", "Open in Deezer window"), "outward")}
        {full &&
          rowButton(
            "save",
            saved ? tr("На устройстве", "On device") : tr("Сохранить трек", "Save track"),
            saved ? "check" : "download",
            false,
            saved,
          )}
        {removable && rowButton("remove", tr("Убрать", "Remove"), "minus")}
      </div>
    );
  }
}

// What a row's button does to its track.
function act(name: string, item: PlayableTrack, place: number, list: ListProps, enqueue: boolean): void {
  if (name === "play") void playTrack(item, enqueue ? list.items.slice(place) : [item]);
  else if (name === "album") toggleAlbum(item);
  else if (name === "playlist") openTrackDialog(Dialogs.addToPlaylist, item);
  else if (name === "like") toggleLike(item);
  else if (name === "deezer") openTrack(deezerTrackPage(trackKey(item.ID)));
  else if (name === "save") saveToCache(item).catch(showToast);
  else if (name === "remove") list.remove?.(item.ID);
}

interface ListProps {
  items: readonly PlayableTrack[];
  remove?: (trackID: string) => void;
}

// The rows of any track list; a click plays from that row on (or the row alone
// without "enqueue"). One handler serves every row's buttons.
export function TrackRows(list: ListProps) {
  const { items, remove } = list;
  const enqueue = pref("enqueue");
  const shell = insideShell();
  const badges = showServiceBadges();
  const inEnglish = english();
  const shown = useRowWindow(items.length);
  const onClick = (event: MouseEvent) => {
    const button = (event.target as Element).closest<HTMLElement>("[data-act]");
    const row = button?.closest<HTMLElement>("[data-place]");
    const place = Number(row?.dataset.place);
    if (!button || !row || row.parentElement !== event.currentTarget || !(place < items.length)) return;
    act(button.dataset.act ?? "", items[place], place, list, enqueue);
  };
  // A row keeps its key while rows before it come and go (a narrower search,
  // a removal, a scroll), so it is kept, not made again; a track listed twice
  // is told apart by its count.
  const seen = new Map<string, number>();
  return (
    <div
      class="tracks"
      ref={shown.ref}
      onClick={onClick}
      style={shown.before || shown.after ? { paddingTop: shown.before, paddingBottom: shown.after } : undefined}
    >
      {items.slice(shown.start, shown.end).map((item, offset) => {
        const count = seen.get(item.ID) ?? 0;
        seen.set(item.ID, count + 1);
        const full = isFullTrack(item);
        const codec = codecBadgeText(item);
        return (
          <TrackRow
            key={item.ID + "#" + count}
            item={item}
            place={shown.start + offset}
            cover={coverFor(item)}
            label={rowLabel(item, shell)}
            codec={codec?.format ?? ""}
            codecDetail={codec?.detail ?? ""}
            lossless={codec?.lossless ?? false}
            liked={listHolds(state.lib.Likes, item.ID)}
            album={listHolds(state.lib.Albums, item.ID)}
            saved={full && isCached(item.ID)}
            full={full}
            deezer={shell && item.ID.startsWith("dz:")}
            removable={remove !== undefined}
            badges={badges}
            english={inEnglish}
          />
        );
      })}
    </div>
  );
}
