import { darkColours, fontFamily, lightColours, palettes, radii, weights } from "../core/appearance";
import { coverFor } from "../library/covers";
import { cssURL } from "../core/css_text";
import { lookBackground, lookPalette } from "./look";
import { interfaceScale, pref } from "../core/prefs";
import { textMemo } from "../core/text_memo";
import { state } from "../core/ui_state";

export const lightSchemeQuery = "(prefers-color-scheme:light)";

function systemPrefersLight(): boolean {
  return typeof matchMedia === "function" && matchMedia(lightSchemeQuery).matches;
}

function lightTheme(): boolean {
  const theme = pref("theme");
  return theme === 1 || (theme === 2 && systemPrefersLight());
}

// A picture address inside url(), quoted and escaped so quotes, backslashes
// and brackets in it stay inside the string; the same text reaches the style
// unchanged at every render.
export const cssUrl = textMemo(cssURL);

// The window's background picture, or "" for the plain base colour: the user's
// own, else with "Под трек" the cover of the track playing.
export function backgroundPicture(): string {
  const own = lookBackground();
  if (own !== "") return own;
  return lookPalette() === 0 && state.current ? coverFor(state.current) : "";
}

function colours(): Record<string, string> {
  if (lightTheme()) {
    const c = lightColours;
    return {
      "--active-tone": c.activeTone,
      "--base": c.base,
      "--bg": c.bg,
      "--panel": c.panel,
      "--soft": c.soft,
      "--fg": c.fg,
      "--muted": c.muted,
      "--accent": c.accent,
      colorScheme: "light",
    };
  }
  const p = palettes[lookPalette()];
  return {
    "--active-tone": p.activeTone || p.accent,
    "--base": darkColours.base,
    "--bg": p.bg,
    "--panel": p.panel || "color-mix(in srgb, var(--bg), #fff 5%)",
    "--soft": darkColours.soft,
    "--fg": darkColours.fg,
    "--muted": darkColours.muted,
    "--accent": p.accent,
    colorScheme: "dark",
  };
}

// The root element's inline style: every colour, shape and picture the style
// sheet reads, and the interface's zoom. Computed afresh on every render.
export function styleVariables(maximised: boolean): Record<string, string> {
  const picture = backgroundPicture();
  const cursor = pref("cursor");
  const knob = pref("knob");
  return {
    ...colours(),
    "--r": `${radii[pref("radius")]}px`,
    "--glass": picture ? `${pref("glass")}%` : "100%",
    "--font": fontFamily(pref("font")),
    "--weight": String(weights[pref("weight")]),
    "--bgimg": picture ? cssUrl(picture) : "none",
    "--cursor": cursor ? `${cssUrl(cursor)}, auto` : "auto",
    "--knob": knob ? cssUrl(knob) : "none",
    // Rounded so 0.75 x 0.8 reads 0.6, not 0.6000000000000001.
    zoom: String(Math.round(interfaceScale(maximised) * 1e4) / 1e4),
  };
}
