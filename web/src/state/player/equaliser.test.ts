import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPage, standInAudio, type StandInAudio } from "../../test_support";
import { equaliserPresets } from "../core/bands";
import { setVolume } from "./element";
import { setPref } from "../core/prefs";
import { state } from "../core/ui_state";
import { setupEqualiser } from "./equaliser";

// A stand-in for the web view's audio graph that records what the page builds.
interface Node {
  kind: string;
  to: Node[];
}
interface Filter extends Node {
  type: string;
  frequency: { value: number };
  Q: { value: number };
  gain: { value: number };
}
interface Gain extends Node {
  gain: { value: number };
}

let contexts: FakeContext[] = [];
let failOn = "";

class FakeContext {
  state = "suspended";
  closed = false;
  destination: Node = { kind: "destination", to: [] };
  filters: Filter[] = [];
  gains: Gain[] = [];
  sources: Array<{ element: unknown; node: Node }> = [];
  resumes = 0;
  constructor() {
    if (failOn === "context") throw new Error("no audio device");
    contexts.push(this);
  }
  private node(kind: string): Node {
    const made: Node & { connect(to: Node): void } = { kind, to: [], connect: (to: Node) => made.to.push(to) };
    return made;
  }
  createBiquadFilter(): Filter {
    const filter: Filter & { connect(to: Node): void } = {
      ...this.node("filter"),
      type: "lowpass",
      frequency: { value: 350 },
      Q: { value: 1 },
      gain: { value: 0 },
      connect: () => {},
    };
    filter.connect = (to: Node) => filter.to.push(to);
    this.filters.push(filter);
    return filter;
  }
  createGain(): Gain {
    const gain = { ...this.node("gain"), gain: { value: 1 } };
    this.gains.push(gain);
    return gain;
  }
  createMediaElementSource(element: unknown): Node {
    if (failOn === "source") throw new DOMException("already connected", "InvalidStateError");
    const node = this.node("source");
    this.sources.push({ element, node });
    return node;
  }
  resume(): Promise<void> {
    this.resumes += 1;
    this.state = "running";
    return failOn === "resume" ? Promise.reject(new Error("not allowed")) : Promise.resolve();
  }
  close(): Promise<void> {
    this.closed = true;
    return Promise.resolve();
  }
}

// The filters from the element's source node to the output, as [type,
// frequency, Q, gain]. The source feeds the volume's gain node, never a filter.
function chain(context: FakeContext): Array<[string, number, number, number]> {
  const found: Array<[string, number, number, number]> = [];
  const [volume] = context.sources[0].node.to;
  expect(volume).toBe(context.gains[0]);
  expect(volume.to).toHaveLength(1);
  let node = volume.to[0] as Filter;
  while (node.kind === "filter") {
    found.push([node.type, node.frequency.value, node.Q.value, node.gain.value]);
    expect(node.to).toHaveLength(1);
    node = node.to[0] as Filter;
  }
  expect(node).toBe(context.destination);
  return found;
}

const gainsOf = (context: FakeContext) => chain(context).map(([, , , gain]) => gain);

let element: StandInAudio;

beforeEach(() => {
  resetPage();
  contexts = [];
  failOn = "";
  vi.stubGlobal("AudioContext", FakeContext);
  element = standInAudio().main;
  state.name = state.storageID = "Гость";
});

describe("setupEqualiser", () => {
  it.each<[string, unknown]>([
    ["no stored gains", undefined],
    ["flat gains", [0, 0, 0, 0, 0]],
    ["gains within 0.05 dB", [0.05, -0.05, 0.01, 0, -0.049]],
    ["a damaged list", "loud"],
  ])("builds nothing for %s", (_, gains) => {
    if (gains !== undefined) setPref("eq", gains);
    setupEqualiser();
    expect(contexts).toEqual([]);
  });

  it("routes the player element through five filters, reading a short list band by band", () => {
    setPref("eq", [6, 4]);
    setupEqualiser();
    expect(contexts).toHaveLength(1);
    const [context] = contexts;
    expect(context.sources.map((s) => s.element)).toEqual([element]);
    expect(chain(context)).toEqual([
      ["lowshelf", 60, 1, 6],
      ["peaking", 230, 1, 4],
      ["peaking", 910, 1, 0],
      ["peaking", 3600, 1, 0],
      ["highshelf", 14000, 1, 0],
    ]);
    expect([context.state, context.resumes]).toEqual(["running", 1]);
  });

  it("keeps one graph for the page's life, at zero after a flat preset", () => {
    const preset = (name: string) => equaliserPresets.find((p) => p.name === name)!.gains;
    setPref("eq", [0.06, 0, 0, 0, 0]);
    setupEqualiser();
    expect(contexts).toHaveLength(1);
    setPref("eq", [...preset("Bass Boost")]);
    setupEqualiser();
    expect(gainsOf(contexts[0])).toEqual([6, 4, 0, 0, 1]);
    setPref("eq", [...preset("Flat")]);
    contexts[0].state = "suspended";
    setupEqualiser();
    setupEqualiser();
    expect(contexts).toHaveLength(1);
    expect(gainsOf(contexts[0])).toEqual([0, 0, 0, 0, 0]);
    expect(contexts[0].resumes).toBe(2);
  });

  it.each([["context"], ["source"], ["resume"]])(
    "ignores a failure of the %s and tries again on the next call",
    async (where) => {
      setPref("eq", [3, 0, 0, 0, 0]);
      failOn = where;
      expect(() => setupEqualiser()).not.toThrow();
      await Promise.resolve();
      failOn = "";
      setupEqualiser();
      const live = contexts.filter((c) => !c.closed);
      // A graph that could not take the element is closed, never left half made.
      expect(contexts.filter((c) => c.closed)).toHaveLength(where === "source" ? 1 : 0);
      expect(live).toHaveLength(1);
      expect(gainsOf(live[0])).toEqual([3, 0, 0, 0, 0]);
    },
  );

  it("moves the volume from the element to the graph once the graph is made, and keeps it there", () => {
    setVolume(0.4);
    expect(element.volume).toBe(0.4);
    setPref("eq", [0, 0, 0, 0, 0]);
    setupEqualiser();
    setVolume(0.5);
    expect(element.volume).toBe(0.5);

    setPref("eq", [6, 4, 0, 0, 1]);
    setupEqualiser();
    const [volume] = contexts[0].gains;
    expect([element.volume, volume.gain.value]).toEqual([1, 0.5]);
    setVolume(0.2);
    setPref("eq", [0, 0, 0, 0, 0]);
    setupEqualiser();
    expect([element.volume, volume.gain.value]).toEqual([1, 0.2]);
  });

  it("leaves the element's volume alone when the graph cannot be made", () => {
    setVolume(0.6);
    setPref("eq", [3, 0, 0, 0, 0]);
    failOn = "source";
    setupEqualiser();
    expect(element.volume).toBe(0.6);
    setVolume(0.3);
    expect(element.volume).toBe(0.3);
  });
});
