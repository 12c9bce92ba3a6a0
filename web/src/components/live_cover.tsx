import { useEffect, useRef, useState } from "preact/hooks";
import { playHls, type HlsPlayback } from "../player/hls";
import {
  coverFor,
  imageMarker,
  loadMotion,
  ownMotionTypes,
  resetOwnMotion,
  setOwnMotion,
  withoutMarker,
} from "../state/library/covers";
import { tr } from "../state/core/i18n";
import { pref } from "../state/core/prefs";
import type { PlayableTrack } from "../state/core/types";
import { showToast, state } from "../state/core/ui_state";
import { IconButton } from "./icon_button";
import { CloseIcon, FilmIcon } from "./icons";
import { useReducedMotion } from "./media_hooks";

const coverSize = 360;

function MotionVideo({ address, onFail }: { address: string; onFail: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const target = video.current;
    if (!target) return;
    if (!address.includes(".m3u8")) {
      target.src = address;
      return;
    }
    let gone = false;
    let playback: HlsPlayback | undefined;
    playHls(target, address, onFail).then((made) => {
      if (gone) made?.destroy();
      else playback = made;
    }, onFail);
    return () => {
      gone = true;
      playback?.destroy();
    };
  }, [address]);
  useEffect(() => {
    const target = video.current;
    if (!target) return;
    if (state.playing) target.play().catch(() => {});
    else target.pause();
  }, [state.playing, address]);
  return <video ref={video} class="motionCover" muted playsInline loop onError={onFail} />;
}

// The sleeve of the player page: the still cover, and over it the track's
// animated cover while live covers are on.
export function LiveCover({ track, duration }: { track: PlayableTrack; duration: number }) {
  const [motion, setMotion] = useState("");
  const [reloads, setReloads] = useState(0);
  const reduced = useReducedMotion();
  const live = pref("canvas") && !reduced;
  const durationKnown = Number.isFinite(duration) && duration > 0;
  const picker = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setMotion("");
    if (!live) return;
    let current = true;
    let made: string | undefined;
    loadMotion(track, durationKnown ? duration : 0).then(
      (address) => {
        const objectURL = address.startsWith("blob:") ? withoutMarker(address) : undefined;
        if (!current) {
          if (objectURL) URL.revokeObjectURL(objectURL);
          return;
        }
        made = objectURL;
        setMotion(address);
      },
      () => {},
    );
    return () => {
      current = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [track.ID, live, reloads, durationKnown]);

  const reload = () => setReloads((n) => n + 1);
  const pick = (event: Event) => {
    const input = event.currentTarget as HTMLInputElement;
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    setOwnMotion(track, file)
      .then((stored) => stored && reload())
      .catch(showToast);
  };

  return (
    <div class="liveCover">
      <img class="cover" src={coverFor(track)} width={coverSize} height={coverSize} alt="" />
      {motion !== "" &&
        (motion.endsWith(imageMarker) ? (
          <img class="motionCover" src={withoutMarker(motion)} alt="" onError={() => setMotion("")} />
        ) : (
          <MotionVideo address={motion} onFail={() => setMotion("")} />
        ))}
      <div class="coverTools">
        <IconButton label={tr("Своя живая обложка", "Own live cover")} onClick={() => picker.current?.click()}>
          <FilmIcon />
        </IconButton>
        <IconButton
          label={tr("Сбросить обложку", "Reset cover")}
          onClick={() => resetOwnMotion(track).then(reload, showToast)}
        >
          <CloseIcon />
        </IconButton>
        <input ref={picker} type="file" accept={ownMotionTypes} hidden onChange={pick} />
      </div>
    </div>
  );
}
