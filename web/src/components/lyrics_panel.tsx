import { useEffect, useRef, useState } from "preact/hooks";
import type { LyricsDoc } from "../player/lrc";
import { pickFiles } from "../state/core/file_picker";
import { tr } from "../state/core/i18n";
import {
  activeLine,
  forgetLyrics,
  loadLyrics,
  lyricsFileTypes,
  offsetStep,
  readLyricsFile,
  seekToLine,
  shiftLyrics,
  storeLyrics,
} from "../state/library/lyrics";
import { trackOffset } from "../state/core/prefs";
import type { PlayableTrack } from "../state/core/types";
import { IconButton } from "./icon_button";
import { LyricsIcon } from "./icons";
import { useReducedMotion } from "./media_hooks";
import "../styles/lyrics.css";

// Where the active line's top stands, as a share of the list's visible height.
const activeLineAt = 0.38;

// The track's lyrics in the queue's place; one panel per track. `duration` is
// the track's own, else the element's, 0 while unknown.
export function LyricsPanel({
  track,
  position,
  duration,
}: {
  track: PlayableTrack;
  position: number;
  duration: number;
}) {
  const [doc, setDoc] = useState<LyricsDoc | undefined>(undefined);
  const [loading, setLoading] = useState(true);
  const [round, setRound] = useState(0);
  const durationNow = useRef(duration);
  durationNow.current = duration;
  const known = duration > 0;
  const wasKnown = useRef(known);
  const list = useRef<HTMLDivElement>(null);
  const reduced = useReducedMotion();

  // A duration that becomes known asks again: the lookup needs one.
  useEffect(() => {
    if (known && !wasKnown.current) setRound((r) => r + 1);
    wasKnown.current = known;
  }, [known]);

  // The load in flight, and the user's own file once chosen: a load that comes
  // back later (one in flight, or one that began before the file was kept)
  // never replaces the chosen lyrics.
  const inFlight = useRef<AbortController>();
  const chosen = useRef<LyricsDoc>();

  useEffect(() => {
    const cancel = new AbortController();
    inFlight.current = cancel;
    setDoc(undefined);
    setLoading(true);
    loadLyrics(track, durationNow.current, cancel.signal)
      .catch(() => undefined)
      .then((found) => {
        if (cancel.signal.aborted) return;
        setDoc(chosen.current ?? found);
        setLoading(false);
      });
    return () => cancel.abort();
  }, [round]);

  const offset = trackOffset(track.ID);
  const display = position + offset;
  const active = doc ? activeLine(doc, display) : -1;

  useEffect(() => {
    const box = list.current;
    const line = active >= 0 ? (box?.children[active] as HTMLElement | undefined) : undefined;
    if (!box || !line) return;
    const top = line.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    box.scrollTo({ top: top - box.clientHeight * activeLineAt, behavior: reduced ? "instant" : "smooth" });
  }, [active, doc]);

  const searchAgain = () => {
    chosen.current = undefined;
    forgetLyrics(track)
      .catch(() => {})
      .finally(() => setRound((r) => r + 1));
  };
  const chooseFile = () =>
    pickFiles(lyricsFileTypes, async ([file]) => {
      const own = await readLyricsFile(file);
      inFlight.current?.abort();
      chosen.current = own;
      setDoc(own);
      setLoading(false);
      await storeLyrics(track, own);
    });

  const lines = doc?.lines ?? [];
  return (
    <section class="lyricsPanel" aria-label={tr("Текст", "Lyrics")}>
      <header class="lyricsHead">
        <LyricsIcon />
        <b>{tr("Текст", "Lyrics")}</b>
        <span class="lyricsSource muted">{doc?.source ?? ""}</span>
        <button type="button" class="soft pill" onClick={chooseFile}>
          LRC / TXT
        </button>
        <IconButton label="Найти заново" onClick={searchAgain}>
          <span class="refresh">⟳</span>
        </IconButton>
      </header>
      {doc?.timed && (
        <div class="lyricsOffset">
          <IconButton label="Уменьшить сдвиг" onClick={() => shiftLyrics(track, -offsetStep)}>
            <span>−</span>
          </IconButton>
          <button type="button" class="soft pill" onClick={() => shiftLyrics(track)}>
            {`Сдвиг ${offset.toFixed(1)} с`}
          </button>
          <IconButton label="Увеличить сдвиг" onClick={() => shiftLyrics(track, offsetStep)}>
            <span>+</span>
          </IconButton>
        </div>
      )}
      {lines.length > 0 ? (
        <div class="lyricsLines" ref={list}>
          {lines.map((line, i) => (
            <button
              type="button"
              key={i}
              class={i === active ? "line sung" : "line"}
              disabled={!doc?.timed}
              onClick={() => seekToLine(line.time, offset)}
            >
              {line.words && line.words.length > 0
                ? line.words.map((word, j) => (
                    <span key={j} class={display >= word.time ? "lit" : undefined}>
                      {word.text}
                    </span>
                  ))
                : line.text}
            </button>
          ))}
        </div>
      ) : (
        <p class="lyricsEmpty muted">{loading ? "Ищем текст…" : "Нет точного совпадения. Загрузите LRC или TXT."}</p>
      )}
    </section>
  );
}
