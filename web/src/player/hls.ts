// Animated covers served as HLS play through hls.js (its light build: video
// only, no subtitles or DRM), loaded on first need as a
// part of its own. Audio never goes through it.
export interface HlsPlayback {
  destroy(): void;
}

const forwardBufferSeconds = 10;

// Plays the stream into the video; nothing when this browser cannot. A fatal
// error of the player calls onFatal.
export async function playHls(
  video: HTMLVideoElement,
  address: string,
  onFatal: () => void,
): Promise<HlsPlayback | undefined> {
  const { default: Hls } = await import("hls.js/light");
  if (!Hls.isSupported()) return undefined;
  const hls = new Hls({
    maxBufferLength: forwardBufferSeconds,
    maxMaxBufferLength: forwardBufferSeconds,
    capLevelToPlayerSize: true,
  });
  hls.on(Hls.Events.ERROR, (_event, data) => {
    if (data.fatal) onFatal();
  });
  hls.loadSource(address);
  hls.attachMedia(video);
  return hls;
}
