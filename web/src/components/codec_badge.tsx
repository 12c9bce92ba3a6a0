import { codecBadgeText } from "../state/library/codec";
import type { PlayableTrack } from "../state/core/types";

// The format of a catalogue or imported track; the player shows every detail.
export function CodecBadge({ track, detail = false }: { track: PlayableTrack; detail?: boolean }) {
  const text = codecBadgeText(track);
  if (!text) return null;
  return (
    <span class={text.lossless ? "codec lossless" : "codec"} title={text.detail}>
      {detail ? text.detail : text.format}
    </span>
  );
}
