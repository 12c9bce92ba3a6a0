import { audio } from "../player/audio";
import { browser } from "../state/core/provider_links";
import {
  archiveDomain,
  archiveItemPage,
  commonsFilePage,
  deezerTrackPage,
  trackKey,
} from "../state/core/provider_links";
import { openTrack } from "../state/core/bindings";
import { coverFor } from "../state/library/covers";
import { cssUrl } from "../state/look/style";
import { tr } from "../state/core/i18n";
import { listHolds, toggleLike } from "../state/library/library";
import { Dialogs } from "../state/core/names";
import { cycleSpeed, formatTime, seekTo, setVolume } from "../state/player/element";
import { removeFromQueue, togglePlay } from "../state/player/queue";
import { pref } from "../state/core/prefs";
import { searchSources } from "../state/search/search";
import { writePref } from "../state/shell/settings";
import { artistPicture } from "../state/core/suggestions";
import type { PlayableTrack } from "../state/core/types";
import { openPage, openTrackDialog, state } from "../state/core/ui_state";
import { CodecBadge } from "./codec_badge";
import { IconButton } from "./icon_button";
import { HeartIcon, LyricsIcon, MusicIcon, OutwardIcon, PlusIcon, VersionsIcon, VolumeIcon } from "./icons";
import { LiveCover } from "./live_cover";
import { LyricsPanel } from "./lyrics_panel";
import { useAudioClock, useElementDuration } from "./media_hooks";
import { StationMini } from "./station_mini";
import { TrackRows } from "./track_rows";
import { TransportControls } from "./transport";
import { Visualiser } from "./visualiser";
import "../styles/player.css";

const alignments = ["left", "center", "right"] as const;

function LikeButton({ track }: { track: PlayableTrack }) {
  const liked = listHolds(state.lib.Likes, track.ID);
  return (
    <IconButton label={tr("Любимые", "Favorites")} active={liked} onClick={() => toggleLike(track)}>
      <HeartIcon size={20} filled={liked} />
    </IconButton>
  );
}

function EmptyPlayer() {
  return (
    <div class="player empty">
      <MusicIcon />
      <p>{tr("Выберите музыку", "Pick some music")}</p>
      <button type="button" class="white pill" onClick={togglePlay}>
        {tr("Моя волна", "My Wave")}
      </button>
    </div>
  );
}

// The position changes several times a second: only the views that show it
// follow the clock, never the whole player, and a bar and a time in seconds
// only as often as the second changes.
function MiniPlayer({ track, duration }: { track: PlayableTrack; duration: number }) {
  const { position } = useAudioClock(true);
  const progress = duration > 0 ? (position / duration) * 100 : 0;
  const cover = coverFor(track);
  const classes = `mini edge${pref("edge")} mini${pref("mini")} fill${pref("fill")} progress${pref("progress")}`;
  const style = {
    "--progress": `${progress}%`,
    "--image": cssUrl(cover),
    borderRadius: pref("capsule") === 1 ? "50px" : "12px",
  };
  return (
    <div class={classes} style={style}>
      <button type="button" class="miniTrack" onClick={() => openPage("player")}>
        <img src={cover} width={44} height={44} alt="" style={{ borderRadius: pref("round") === 1 ? "50%" : "8px" }} />
        <span class="names">
          <b>{track.Title}</b>
          <span>{track.Artist}</span>
        </span>
      </button>
      <TransportControls />
      <LikeButton track={track} />
    </div>
  );
}

// The track's own pages and other versions of it.
function SongActions({ track }: { track: PlayableTrack }) {
  const key = trackKey(track.ID);
  const lyrics = pref("showLyrics");
  return (
    <div class="songActions">
      <button
        type="button"
        class={lyrics ? "soft pill active" : "soft pill"}
        aria-pressed={lyrics}
        onClick={() => writePref("showLyrics", !lyrics)}
      >
        <LyricsIcon /> {tr("Текст", "Lyrics")}
      </button>
      {track.ID.startsWith("dz:") && (
        <button type="button" class="soft pill" onClick={() => openTrack(deezerTrackPage(key))}>
          <OutwardIcon /> Deezer
        </button>
      )}
      {track.ID.startsWith("wc:") && (
        <button type="button" class="soft pill" onClick={() => browser(commonsFilePage(key))}>
          <OutwardIcon /> {tr("Автор и лицензия", "Author and licence")}
        </button>
      )}
      {track.ID.startsWith("ia:") && (
        <button type="button" class="soft pill" onClick={() => browser(archiveItemPage(key))}>
          <OutwardIcon /> {archiveDomain()}
        </button>
      )}
      <IconButton
        label={tr("Другие версии", "Other versions")}
        onClick={() => searchSources(`${track.Artist} ${track.Title}`)}
      >
        <VersionsIcon />
      </IconButton>
    </div>
  );
}

function SeekRow({ duration }: { duration: number }) {
  const { position } = useAudioClock(true);
  return (
    <>
      <input
        type="range"
        class={`seek seek${pref("seek")}`}
        aria-label={tr("Позиция", "Position")}
        min={0}
        max={duration > 0 ? duration : 0}
        step={0.1}
        value={duration > 0 ? Math.min(position, duration) : 0}
        disabled={!(duration > 0)}
        onInput={(event) => seekTo(Number(event.currentTarget.value))}
      />
      <div class="times">
        <span>{formatTime(position)}</span>
        <span>{duration > 0 ? formatTime(duration) : "–:––"}</span>
      </div>
    </>
  );
}

function LyricsAtClock({ track, duration }: { track: PlayableTrack; duration: number }) {
  const { position } = useAudioClock();
  return <LyricsPanel track={track} position={position} duration={duration} />;
}

function FullPlayer({ track, duration }: { track: PlayableTrack; duration: number }) {
  const visual = pref("visual");
  const next = state.queue[1];
  const volume = pref("volume");
  return (
    <div class={`player queue${pref("queuePos")}`}>
      <div class={`deck style${pref("player")} side${pref("side")}`}>
        <div class="sleeve">
          <LiveCover key={track.ID} track={track} duration={duration} />
          {pref("inset") && <img class="inset" src={coverFor(track)} width={80} height={80} alt="" />}
          {visual === 2 && <Visualiser moving={state.playing} />}
        </div>
        <div class="trackInfo" style={{ textAlign: alignments[pref("align")] }}>
          <h1>{track.Title}</h1>
          <p class="artistLine">
            {pref("avatars") && <img src={artistPicture(track.Artist)} width={22} height={22} alt="" />}
            <span>{track.Artist}</span>
          </p>
          <CodecBadge track={track} detail />
          {visual === 1 && <Visualiser moving={state.playing} />}
          <SeekRow duration={duration} />
          <TransportControls full />
          <div class="volumeRow">
            <IconButton
              label={tr("В плейлист", "Add to playlist")}
              onClick={() => openTrackDialog(Dialogs.addToPlaylist, track)}
            >
              <PlusIcon />
            </IconButton>
            <LikeButton track={track} />
            <VolumeIcon />
            <input
              type="range"
              class="volume"
              aria-label={tr("Громкость", "Volume")}
              min={0}
              max={1}
              step={0.01}
              value={volume}
              onInput={(event) => setVolume(Number(event.currentTarget.value))}
            />
            <button type="button" class="speed soft pill" title={tr("Скорость", "Speed")} onClick={cycleSpeed}>
              {audio().playbackRate}×
            </button>
          </div>
          <SongActions track={track} />
          {pref("next") && next && (
            <p class="next muted">
              {tr("Дальше · ", "Up next · ")}
              {next.Title}
            </p>
          )}
        </div>
      </div>
      {pref("showLyrics") ? (
        <LyricsAtClock
          key={track.ID}
          track={track}
          duration={track.duration && track.duration > 0 ? track.duration : duration}
        />
      ) : (
        pref("queue") && (
          <section class={pref("queueView") === 1 ? "queue expanded" : "queue"}>
            <h2>{tr("Очередь", "Queue")}</h2>
            <TrackRows items={state.queue.slice(1)} remove={removeFromQueue} />
          </section>
        )
      )}
    </div>
  );
}

// The player as the page "player" (full) and at the window's edge on other pages (mini).
export function PlayerView({ full = false }: { full?: boolean }) {
  const elementDuration = useElementDuration();
  // The player page shows an open station itself; the mini form stands for it.
  if (state.station) {
    return full ? null : (
      <div class="mini">
        <StationMini />
      </div>
    );
  }
  const track = state.current;
  if (!track) return full ? <EmptyPlayer /> : null;
  const duration = Number.isFinite(elementDuration)
    ? elementDuration
    : track.duration && track.duration > 0
      ? track.duration
      : 0;
  if (!full) return <MiniPlayer track={track} duration={duration} />;
  return <FullPlayer track={track} duration={duration} />;
}
