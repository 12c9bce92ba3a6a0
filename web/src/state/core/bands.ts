// The five bands of the equaliser and its presets, gains in dB per band.

export const equaliserBands = [60, 230, 910, 3600, 14000] as const;
export const minGain = -12;
export const maxGain = 12;

interface EqualiserPreset {
  name: string;
  gains: readonly number[];
}

export const equaliserPresets: readonly EqualiserPreset[] = [
  { name: "Flat", gains: [0, 0, 0, 0, 0] },
  { name: "Bass Boost", gains: [6, 4, 0, 0, 1] },
  { name: "Vocal", gains: [-2, 1, 4, 3, 1] },
  { name: "Electronic", gains: [5, 2, -1, 3, 5] },
  { name: "Rock", gains: [4, 2, -1, 3, 4] },
  { name: "Night", gains: [-3, 1, 2, 0, -3] },
];

// 60 reads "60 Hz"; from 1000 Hz on in kHz, so 3600 reads "3.6 kHz".
export function bandLabel(hertz: number): string {
  return hertz >= 1000 ? `${hertz / 1000} kHz` : `${hertz} Hz`;
}

// "+6 dB", "0 dB", "-3 dB".
export function gainLabel(gain: number): string {
  return `${gain > 0 ? "+" : ""}${gain} dB`;
}

export function sameGains(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((gain, i) => gain === b[i]);
}
