import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPage } from "../../test_support";
import { styleVariables } from "./style";
import { state } from "../core/ui_state";

beforeEach(resetPage);

function systemScheme(light: boolean): void {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: light && query === "(prefers-color-scheme:light)",
    addEventListener() {},
    removeEventListener() {},
  }));
}

const look = (prefs: Record<string, unknown>, maximised = false) => {
  state.prefs = prefs;
  return styleVariables(maximised);
};

const mix = "color-mix(in srgb, var(--bg), #fff 5%)";
const dark = [
  ["Под трек", "#212329", mix, "#fafafa", "#fafafa"],
  ["Neutral", "#090909", "#0e0e0e", "#fafafa", "#c3ff80"],
  ["AMOLED", "#000000", mix, "#fafafa", "#fafafa"],
  ["Crimson", "#180b10", mix, "#ff8b9b", "#ff8b9b"],
  ["Nord", "#161d26", mix, "#a1deef", "#a1deef"],
] as const;
const light = {
  "--bg": "#fff",
  "--panel": "#f0f0f0",
  "--accent": "#111",
  "--active-tone": "#346000",
  "--fg": "#101010",
  "--base": "#efefef",
  "--soft": "#e4e4e4",
  "--muted": "#595959",
};

describe("colours", () => {
  it.each(dark.map((row, palette) => [palette, ...row] as const))(
    "palette %i (%s) in the dark theme and in a dark system",
    (palette, _name, bg, panel, accent, tone) => {
      const expected = {
        "--bg": bg,
        "--panel": panel,
        "--accent": accent,
        "--active-tone": tone,
        "--fg": "#fafafa",
        "--base": "#060606",
        "--soft": "#ffffff09",
        "--muted": "#989898",
      };
      systemScheme(false);
      expect(look({ palette })).toMatchObject(expected);
      expect(look({ palette, theme: 2 })).toMatchObject(expected);
      systemScheme(true);
      expect(look({ palette, theme: 0 })).toMatchObject(expected);
    },
  );

  it.each([0, 1, 2, 3, 4])("palette %i in the light theme and in a light system gives the light colours", (palette) => {
    systemScheme(true);
    expect(look({ palette, theme: 1 })).toMatchObject({ ...light, colorScheme: "light" });
    expect(look({ palette, theme: 2 })).toMatchObject(light);
  });
});

describe("shape and text", () => {
  it.each([
    [{}, "12px", "500"],
    [{ radius: 0, weight: 1 }, "0px", "400"],
    [{ radius: 1, weight: 2 }, "5px", "500"],
    [{ radius: 3, weight: 4 }, "22px", "700"],
    [{ weight: 3 }, "12px", "600"],
  ])("%j gives radius %s and weight %s", (prefs, radius, weight) => {
    expect(look(prefs)).toMatchObject({ "--r": radius, "--weight": weight });
  });

  it.each([
    ["Стандартный", "Inter Variable"],
    ["Inter", "Inter Variable"],
    ["Unbounded", "Unbounded Variable"],
    ["Georgia", "Georgia"],
    ["Times New Roman", "Times New Roman"],
    ["Courier New", "Courier New"],
    ["Comic; color: red", "Inter Variable"],
  ])("font %s is %s", (font, family) => {
    expect(look({ font })["--font"]).toBe(family);
  });
});

describe("pictures", () => {
  it.each([
    [{ glass: 50 }, "100%"],
    [{ glass: 50, trans: true }, "100%"],
    [{ bg: "https://example.com/a.jpg" }, "84%"],
    [{ bg: "https://example.com/a.jpg", glass: 50 }, "50%"],
    [{ bg: "data:image/png;base64,AAAA", glass: 35 }, "35%"],
  ])("%j gives the glass %s", (prefs, glass) => {
    expect(look(prefs)["--glass"]).toBe(glass);
  });

  it.each([
    [{}, "none", "auto", "none"],
    [{ bg: "https://example.com/a.jpg" }, 'url("https://example.com/a.jpg")', "auto", "none"],
    [
      { bg: 'https://example.com/a") ;x:url("b\\c.jpg' },
      'url("https://example.com/a\\") ;x:url(\\"b\\\\c.jpg")',
      "auto",
      "none",
    ],
    [{ bg: "/art/winter.png" }, 'url("/art/winter.png")', "auto", "none"],
    [
      { cursor: "data:image/png;base64,QQ==", knob: "data:image/gif;base64,R0" },
      "none",
      'url("data:image/png;base64,QQ=="), auto',
      'url("data:image/gif;base64,R0")',
    ],
    // Anything else a damaged or foreign record holds is no picture.
    [{ bg: 42, cursor: "https://example.com/c.png", knob: "javascript:x" }, "none", "auto", "none"],
    [{ bg: "http://example.com/a.jpg" }, "none", "auto", "none"],
  ])("%j gives the background %s, cursor %s and knob %s", (prefs, bgimg, cursor, knob) => {
    expect(look(prefs)).toMatchObject({ "--bgimg": bgimg, "--cursor": cursor, "--knob": knob });
  });
});

describe("the track's cover behind the window", () => {
  const song = { ID: "dz:7", Title: "Song", Artist: "Band", Album: "", art: "https://covers.test/7.jpg" };
  it.each([
    ["Под трек with a track", { palette: 0 }, song, 'url("https://covers.test/7.jpg")', "84%"],
    [
      "the own cover pref wins",
      { palette: 0, cover: "data:image/png;base64,QQ==" },
      song,
      'url("data:image/png;base64,QQ==")',
      "84%",
    ],
    [
      "a background picture wins",
      { palette: 0, bg: "https://example.com/a.jpg" },
      song,
      'url("https://example.com/a.jpg")',
      "84%",
    ],
    ["the light theme keeps it", { palette: 0, theme: 1, glass: 60 }, song, 'url("https://covers.test/7.jpg")', "60%"],
    ["nothing playing", { palette: 0 }, null, "none", "100%"],
    ["another palette", { palette: 3 }, song, "none", "100%"],
  ])("%s", (_, prefs, current, bgimg, glass) => {
    state.current = current;
    expect(look(prefs)).toMatchObject({ "--bgimg": bgimg, "--glass": glass });
  });
});

describe("zoom", () => {
  it.each([
    [{}, false, 1],
    [{ zoom: 4, size: 4 }, false, 1.5],
    [{ zoom: 0, size: 0 }, false, 0.6],
    [{ zoom: 4, size: 2, fullScale: 0 }, true, 1.25],
    [{ zoom: 4, size: 2, fullScale: 3 }, true, 1],
    [{ zoom: 4, size: 4, fullScale: 3 }, true, 1.2],
    [{ zoom: 4, fullScale: 3 }, false, 1.25],
  ])("%j (maximised %s) is %s", (prefs, maximised, zoom) => {
    expect(look(prefs, maximised).zoom).toBe(String(zoom));
  });
});

it("reads a damaged record as the defaults", () => {
  systemScheme(false);
  const damaged = look(
    {
      palette: 7,
      theme: "x",
      eq: "x",
      zoom: -1,
      size: 1.5,
      fullScale: 99,
      radius: null,
      weight: [],
      bg: 42,
      preset: {},
      glass: Number.NaN,
      font: 3,
    },
    true,
  );
  expect(damaged).toEqual(look({}, true));
  expect(damaged.zoom).toBe("1");
});
