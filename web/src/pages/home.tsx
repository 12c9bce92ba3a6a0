import { useMemo } from "preact/hooks";
import { GlowCanvas } from "../components/glow_canvas";
import { IconButton } from "../components/icon_button";
import { GlobeIcon, PlayIcon, SlidersIcon, Spinner } from "../components/icons";
import { startMixShowingFailure } from "../state/player/mix";
import { coverFor, coverRegistry } from "../state/library/covers";
import { sourceTitle, tr } from "../state/core/i18n";
import { Dialogs } from "../state/core/names";
import { playTrack } from "../state/player/play";
import { pref } from "../state/core/prefs";
import { searchSources } from "../state/search/search";
import { artistPicture, releaseCards, suggestedArtists } from "../state/core/suggestions";
import type { PlayableTrack } from "../state/core/types";
import { openModal, state } from "../state/core/ui_state";
import "../styles/home.css";

const mixes = [
  { ru: "Моя волна", en: "My Wave", width: 272, more: 13 },
  { ru: "Открытия", en: "Discover", width: 256, more: 24 },
  { ru: "Новые имена", en: "New Names", width: 208, more: 18 },
];

function homeArtists(): string[] {
  return [...new Set([...state.lib.Artists, ...suggestedArtists.slice(10), ...suggestedArtists])];
}

function releaseTracks(): PlayableTrack[] {
  const source = state.source;
  const tiles: PlayableTrack[] = [];
  if (source === "all" || source === "vl") tiles.push(...state.sharedTracks.slice(0, 12));
  if (source !== "local" && !(source === "vl" && state.sharedTracks.length > 0)) tiles.push(...releaseCards);
  if (source === "local" || source === "all") tiles.push(...state.lib.Tracks.filter((t) => t.ID.startsWith("local:")));
  return tiles;
}

// Every imported file is a release tile: with thousands of them the rail is
// made again only when what it shows may have changed (the source, the
// tracks, the prefs with the own cover, a stored cover), not on every key of
// a search over the page.
function ReleaseRail() {
  return useMemo(
    () => (
      <div class="rail">
        {releaseTracks().map((track, place) => (
          <button type="button" key={track.ID} class="release" onClick={() => void playTrack(track)}>
            <img src={coverFor(track)} width={160} height={160} alt="" />
            <b>{track.Title}</b>
            <span class="muted">{track.Artist}</span>
            {place === 7 && !track.Shared && <small>2026</small>}
          </button>
        ))}
      </div>
    ),
    [state.source, state.sharedTracks, state.lib.Tracks, state.prefs, coverRegistry.size],
  );
}

function Names({ names, size }: { names: string[]; size: number }) {
  return (
    <>
      {names.map((name, i) => (
        <span key={name} class="nameChip">
          <img src={artistPicture(name)} width={size} height={size} alt="" />
          {name}
          {i < names.length - 1 ? ", " : ""}
        </span>
      ))}
    </>
  );
}

export function HomePage() {
  const s = homeArtists();
  const wave = pref("localWave") ? 3 : 0;
  const picked = state.lib.Artists.slice(0, 3);
  return (
    <div class="page home">
      <GlowCanvas />
      <section class="hero">
        <h1>
          {tr("На твоей", "On your")}
          <br />
          <em>{tr("волне", "wave")}</em>
        </h1>
        <p class="muted">{picked.length > 0 ? picked.join(" · ") : tr("Персональная подборка", "Personal mix")}</p>
        <div class="heroActions">
          <button type="button" class="white pill" onClick={() => startMixShowingFailure(wave)}>
            {state.loading ? <Spinner /> : <PlayIcon size={18} filled />} {tr("Слушать", "Listen")}
          </button>
          <IconButton label={tr("Настроить волну", "Tune wave")} onClick={() => openModal(Dialogs.taste)}>
            <SlidersIcon />
          </IconButton>
          <button type="button" class="browseFull" onClick={() => searchSources("")}>
            <GlobeIcon /> {sourceTitle(state.source)}
          </button>
        </div>
      </section>
      <div class="mixes">
        {mixes.map((mix, i) => (
          <button
            type="button"
            key={mix.ru}
            class="mix"
            style={{ width: `${mix.width}px` }}
            onClick={() => startMixShowingFailure(i === 0 && wave === 3 ? 3 : i)}
          >
            <img src={`/art/m${i}.png`} width={mix.width} height={168} alt="" />
            <b>{tr(mix.ru, mix.en)}</b>
            <span class="mixNames">
              <Names names={s.slice(3 * i, 3 * i + 3)} size={14} />
              {s[3 * i + 3] !== undefined && <>{", " + s[3 * i + 3]}</>} {"и ещё " + mix.more}
            </span>
          </button>
        ))}
      </div>
      <h2>{tr("Релизы", "Releases")}</h2>
      <ReleaseRail />
      <h2>
        {tr("Похоже на", "Similar to")} <Names names={s.slice(0, 3)} size={20} />
      </h2>
      <div class="rail">
        {s.map((name) => (
          <button type="button" key={name} class="artistTile" onClick={() => searchSources(name)}>
            <img src={artistPicture(name)} width={160} height={160} alt="" />
            <span>{name}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
