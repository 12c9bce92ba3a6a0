import { openTrack } from "../state/core/bindings";
import { saveToCache } from "../state/device/downloads";
import { isCached } from "../state/device/cache";
import { coverFor } from "../state/library/covers";
import { sourceTitle, tr } from "../state/core/i18n";
import { listHolds, toggleAlbum, toggleLike } from "../state/library/library";
import { Dialogs } from "../state/core/names";
import { formatTime } from "../state/player/element";
import { playTrack } from "../state/player/play";
import { pref } from "../state/core/prefs";
import { deezerTrackPage, trackKey } from "../state/search/provider_links";
import { showServiceBadges } from "../state/search/search";
import { isFullTrack, sourceOf, sources } from "../state/search/sources";
import { findPlayableMatch } from "../state/library/tracks";
import type { PlayableTrack } from "../state/core/types";
import { openTrackDialog, showToast, state } from "../state/core/ui_state";
import { insideShell } from "../state/shell/window";
import { CodecBadge } from "./codec_badge";
import { IconButton } from "./icon_button";
import { CheckIcon, DownloadIcon, FolderIcon, HeartIcon, MinusIcon, OutwardIcon, PlusIcon } from "./icons";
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
  items: readonly PlayableTrack[];
  place: number;
  enqueue: boolean;
  shell: boolean;
  badges: boolean;
  remove?: (trackID: string) => void;
}

function TrackRow({ item, items, place, enqueue, shell, badges, remove }: RowProps) {
  const liked = listHolds(state.lib.Likes, item.ID);
  const saved = isCached(item.ID);
  return (
    <div class="track row">
      <button
        type="button"
        class="trackTitle"
        onClick={() => void playTrack(item, enqueue ? items.slice(place) : [item])}
      >
        <img src={coverFor(item)} width={44} height={44} alt="" loading="lazy" decoding="async" />
        <span class="names">
          <b>{item.Title}</b>
          <span class="muted">{item.Artist}</span>
        </span>
      </button>
      {badges && <ServiceBadge source={sourceOf(item)} />}
      <CodecBadge track={item} />
      <small class="rowLabel">{rowLabel(item, shell)}</small>
      <IconButton
        label={tr("Сохранить альбом", "Save album")}
        active={listHolds(state.lib.Albums, item.ID)}
        onClick={() => toggleAlbum(item)}
      >
        <FolderIcon size={20} />
      </IconButton>
      <IconButton
        label={tr("В плейлист", "Add to playlist")}
        onClick={() => openTrackDialog(Dialogs.addToPlaylist, item)}
      >
        <PlusIcon />
      </IconButton>
      <IconButton label={tr("Любимые", "Favorites")} active={liked} onClick={() => toggleLike(item)}>
        <HeartIcon size={20} filled={liked} />
      </IconButton>
      {shell && item.ID.startsWith("dz:") && (
        <IconButton
          label={tr("Открыть в окне Deezer", "Open in Deezer window")}
          onClick={() => openTrack(deezerTrackPage(trackKey(item.ID)))}
        >
          <OutwardIcon />
        </IconButton>
      )}
      {isFullTrack(item) && (
        <IconButton
          label={saved ? tr("На устройстве", "On device") : tr("Сохранить трек", "Save track")}
          disabled={saved}
          onClick={() => saveToCache(item).catch(showToast)}
        >
          {saved ? <CheckIcon size={20} /> : <DownloadIcon size={20} />}
        </IconButton>
      )}
      {remove && (
        <IconButton label={tr("Убрать", "Remove")} onClick={() => remove(item.ID)}>
          <MinusIcon />
        </IconButton>
      )}
    </div>
  );
}

// The rows of any track list; a click plays from that row on (or the row alone
// without "enqueue").
export function TrackRows({ items, remove }: { items: readonly PlayableTrack[]; remove?: (trackID: string) => void }) {
  const enqueue = pref("enqueue");
  const shell = insideShell();
  const badges = showServiceBadges();
  const shown = useRowWindow(items.length);
  // A row keeps its key while rows before it come and go (a narrower search,
  // a removal, a scroll), so it is kept, not made again; a track listed twice
  // is told apart by its count.
  const seen = new Map<string, number>();
  return (
    <div
      class="tracks"
      ref={shown.ref}
      style={shown.before || shown.after ? { paddingTop: shown.before, paddingBottom: shown.after } : undefined}
    >
      {items.slice(shown.start, shown.end).map((item, offset) => {
        const place = shown.start + offset;
        const count = seen.get(item.ID) ?? 0;
        seen.set(item.ID, count + 1);
        return (
          <TrackRow
            key={item.ID + "#" + count}
            item={item}
            items={items}
            place={place}
            enqueue={enqueue}
            shell={shell}
            badges={badges}
            remove={remove}
          />
        );
      })}
    </div>
  );
}
