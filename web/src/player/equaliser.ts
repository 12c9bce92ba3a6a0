import { audio } from "./audio";

// The equaliser's audio graph: the player element's output through a gain node
// that carries the player's volume, then one biquad filter per band (a low
// shelf, peaks, a high shelf; Q 1) to the output. It is made on the first call
// with an audible setting and kept for the page's life: an element routed into
// a graph cannot leave it.
//
// The element's source never feeds a filter directly. WebKitGTK's element
// source skips a render quantum whenever its decoder holds the buffer lock (a
// WAV or FLAC body decodes fast enough to hold it often), leaving the buffer it
// was given untouched; a filter hands its own output buffer to the node before
// it, so it would filter its own last output again, and the low shelf's gain
// runs away to NaN, silent for the rest of the page's life. The gain node
// gives the source a buffer of its own.
interface Graph {
  context: AudioContext;
  volume: GainNode;
  filters: BiquadFilterNode[];
}

let graph: Graph | undefined;

// Gains within 0.05 dB of zero on every band change nothing audible.
function equaliserActive(gains: readonly number[]): boolean {
  return gains.some((gain) => Math.abs(gain) > 0.05);
}

function filterType(band: number, count: number): BiquadFilterType {
  if (band === 0) return "lowshelf";
  return band === count - 1 ? "highshelf" : "peaking";
}

// The nodes are chained before the element is taken, so a failure on the way
// never leaves the element routed into a graph that does not reach the output.
function buildGraph(bands: readonly number[]): Graph {
  const context = new AudioContext();
  try {
    const element = audio();
    const volume = context.createGain();
    volume.gain.value = element.volume;
    const filters = bands.map((hertz, band) => {
      const filter = context.createBiquadFilter();
      filter.type = filterType(band, bands.length);
      filter.frequency.value = hertz;
      filter.Q.value = 1;
      return filter;
    });
    volume.connect(filters[0]);
    filters.forEach((filter, band) => filter.connect(filters[band + 1] ?? context.destination));
    context.createMediaElementSource(element).connect(volume);
    // From here on the gain node alone applies the volume: WebKitGTK takes the
    // element's sound before its volume, Chromium after it.
    element.volume = 1;
    return { context, volume, filters };
  } catch (error) {
    void context.close().catch(() => {});
    throw error;
  }
}

// Applies the gains (dB per band); every failure leaves the sound as it was.
export function applyEqualiser(bands: readonly number[], gains: readonly number[]): void {
  try {
    if (!graph) {
      if (!equaliserActive(gains)) return;
      graph = buildGraph(bands);
    }
    if (graph.context.state === "suspended") graph.context.resume().catch(() => {});
    graph.filters.forEach((filter, band) => (filter.gain.value = gains[band] ?? 0));
  } catch {
    // Playback goes on without the equaliser.
  }
}

// The player's volume (0 to 1): the element's own while it plays straight to
// the output, the graph's gain once it plays through the equaliser.
export function applyVolume(volume: number): void {
  if (graph) graph.volume.gain.value = volume;
  else audio().volume = volume;
}

export function resetEqualiserForTests(): void {
  graph = undefined;
}
