// The tables the look is made from: palettes, the light theme, fonts, shapes.

export interface Palette {
  name: string;
  bg: string;
  // Empty: the background mixed with 5 % white.
  panel: string;
  accent: string;
  // Empty: the accent.
  activeTone: string;
}

// Indexed by the pref "palette"; the names are also what a published theme carries.
export const palettes: readonly Palette[] = [
  { name: "Под трек", bg: "#212329", panel: "", accent: "#fafafa", activeTone: "" },
  { name: "Neutral", bg: "#090909", panel: "#0e0e0e", accent: "#fafafa", activeTone: "#c3ff80" },
  { name: "AMOLED", bg: "#000000", panel: "", accent: "#fafafa", activeTone: "" },
  { name: "Crimson", bg: "#180b10", panel: "", accent: "#ff8b9b", activeTone: "" },
  { name: "Nord", bg: "#161d26", panel: "", accent: "#a1deef", activeTone: "" },
];

// The same for every palette in the dark theme.
export const darkColours = { base: "#060606", soft: "#ffffff09", fg: "#fafafa", muted: "#989898" };

// The light theme ignores the palette.
export const lightColours = {
  activeTone: "#346000",
  base: "#efefef",
  bg: "#fff",
  panel: "#f0f0f0",
  soft: "#e4e4e4",
  fg: "#101010",
  muted: "#595959",
  accent: "#111",
};

// Indexed by the pref "family"; the first font of a group is what choosing the group picks.
export const fontGroups: readonly (readonly string[])[] = [
  ["Стандартный", "Inter", "Arial", "Segoe UI", "Roboto", "Helvetica Neue", "Tahoma"],
  ["Unbounded", "Trebuchet MS", "Verdana"],
  ["Georgia", "Times New Roman"],
  ["Consolas", "Courier New"],
];

export const knownFonts: ReadonlySet<string> = new Set(fontGroups.flat());

// The two packaged variable fonts stand in for their plain names.
const packagedFamilies: Record<string, string> = {
  Стандартный: "Inter Variable",
  Inter: "Inter Variable",
  Unbounded: "Unbounded Variable",
};

export function fontFamily(font: string): string {
  return packagedFamilies[font] ?? font;
}

export const radii = [0, 5, 12, 22];
export const weights = [500, 400, 500, 600, 700];
