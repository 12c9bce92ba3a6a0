import { audio } from "./audio";

// The equaliser's audio graph: the player element's output through one biquad
// filter per band (a low shelf, peaks, a high shelf; Q 1) to the output. It is
// made on the first call with an audible setting and kept for the page's life:
// an element routed into a graph cannot leave it.
interface Graph {
  context: AudioContext;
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

// The filters are chained before the element is taken, so a failure on the way
// never leaves the element routed into a graph that does not reach the output.
function buildGraph(bands: readonly number[]): Graph {
  const context = new AudioContext();
  try {
    const filters = bands.map((hertz, band) => {
      const filter = context.createBiquadFilter();
      filter.type = filterType(band, bands.length);
      filter.frequency.value = hertz;
      filter.Q.value = 1;
      return filter;
    });
    filters.forEach((filter, band) => filter.connect(filters[band + 1] ?? context.destination));
    context.createMediaElementSource(audio()).connect(filters[0]);
    return { context, filters };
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

export function resetEqualiserForTests(): void {
  graph = undefined;
}
