import { tr } from "../core/i18n";
import { storedCodec } from "../core/side_records";
import { sharedEntry } from "./tracks";
import type { CodecInfo, PlayableTrack } from "../core/types";

interface CodecBadgeText {
  format: string;
  detail: string;
  lossless: boolean;
}

// The codec of a catalogue or imported track: its own, the shared list's, or the
// one stored when it was saved.
function codecRecord(track: PlayableTrack): (CodecInfo & { Shared?: boolean }) | undefined {
  const own = track.Format ? track : sharedEntry(track.ID);
  if (own?.Format) return { Format: own.Format, SampleRate: own.SampleRate, Bits: own.Bits, Shared: own.Shared };
  return storedCodec(track.ID);
}

export function codecBadgeText(track: PlayableTrack): CodecBadgeText | undefined {
  if (!track.ID.startsWith("vl:") && !track.ID.startsWith("local:")) return undefined;
  const codec = codecRecord(track);
  if (!codec?.Format) return undefined;
  const lossless = codec.Format === "FLAC";
  const parts = [codec.Format];
  if (lossless && codec.Bits) parts.push(`${codec.Bits} ${tr("бит", "bit")}`);
  if (codec.SampleRate) parts.push(`${codec.SampleRate / 1000} ${tr("кГц", "kHz")}`);
  else if (codec.Shared === true && codec.Format === "MP3") parts.push(`128 ${tr("кбит/с", "kbps")}`);
  return { format: codec.Format, detail: parts.join(" · "), lossless };
}
