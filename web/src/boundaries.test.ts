import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

// The interface's layers: api/ talks to the network and the shell; state/ holds
// the operations, one folder per feature; player/ is the playback engine under
// them; pages, components, dialogs and the root render and call operations.
// providers/ is the one module of the outside services' links and players,
// operations and views together; operations under it reach it only through the
// late bindings.

interface Source {
  path: string;
  area: string;
  text: string;
}

const top = __dirname;
const rootFiles: Record<string, string> = {
  "app.tsx": "root",
  "root_hooks.ts": "root",
  "main.tsx": "start",
  "start.tsx": "start",
  "settings.ts": "settings",
};

function areaOf(path: string): string {
  const [first, ...rest] = path.split("/");
  return rest.length > 0 ? first : (rootFiles[first] ?? "other");
}

function walk(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return walk(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && name !== "test_support.ts" ? [path] : [];
  });
}

const sources: Source[] = walk(top).map((path) => {
  const name = relative(top, path);
  return { path: name, area: areaOf(name), text: readFileSync(path, "utf8") };
});

// Every module a source names: imports, re-exports and dynamic imports, types included.
function importsOf(source: Source): string[] {
  const found: string[] = [];
  for (const match of source.text.matchAll(/(?:\bfrom|\bimport)\s*\(?\s*["']([^"']+)["']/g)) {
    const specifier = match[1];
    if (!specifier.startsWith(".")) continue;
    found.push(relative(top, resolve(top, dirname(source.path), specifier)));
  }
  return found;
}

const views = ["pages", "components", "dialogs", "root"];

// [importing areas, forbidden areas, why]
const forbidden: Array<[string[], string[], string]> = [
  [
    ["api"],
    ["state", "player", "providers", ...views],
    "the network and shell clients get the token and everything else as arguments",
  ],
  [["state", "player"], ["providers"], "operations reach the providers' module through the late bindings"],
  [["providers"], ["pages", "dialogs", "root"], "the providers' views are parts that pages place"],
  [["state"], views, "operations never reach up into what renders them"],
  [["player"], ["state", ...views], "the playback engine knows no interface state"],
  [views, ["api"], "views call state operations; only api/ talks to the network and the shell"],
  [["components", "dialogs", "pages"], ["root"], "the root assembles the views, not the reverse"],
  [["components"], ["pages", "dialogs"], "shared components know no page or dialog"],
  [["components"], ["providers"], "the providers' views are made of the shared components"],
  [["dialogs"], ["pages"], "dialogs know no page"],
];

// The files of each feature folder of state/ that other feature folders may
// import; the rest of a folder is its own. core/ is the base every feature
// builds on and is open whole.
const faces: Record<string, string[] | "all"> = {
  core: "all",
  account: [],
  device: [],
  library: ["catalog", "covers", "library", "library_rules", "lyrics", "records", "tracks"],
  look: [],
  player: ["equaliser", "preload", "queue"],
  search: ["search"],
  shell: ["settings", "transport"],
  social: ["social"],
};

// state/<feature>/<file>, or nothing outside the feature folders.
function featureOf(path: string): { feature: string; file: string } | undefined {
  const [first, feature, ...rest] = path.split("/");
  return first === "state" && rest.length > 0 ? { feature, file: rest.join("/") } : undefined;
}

// The imports between feature folders of state/, core/ among them, by "from -> to".
function featureImports(): Map<string, string[]> {
  const found = new Map<string, string[]>();
  for (const s of sources) {
    const from = featureOf(s.path)?.feature;
    if (from === undefined) continue;
    for (const target of importsOf(s)) {
      const to = featureOf(target)?.feature;
      if (to === undefined || to === from) continue;
      const arrow = `${from} -> ${to}`;
      found.set(arrow, [...(found.get(arrow) ?? []), `${s.path} -> ${target}`]);
    }
  }
  return found;
}

// The import arrows that close a loop, one per loop found.
function cycles(arrows: Map<string, string[]>): string[] {
  const done = new Set<string>();
  const path: string[] = [];
  const found: string[] = [];
  const visit = (module: string) => {
    const at = path.indexOf(module);
    if (at >= 0) {
      found.push([...path.slice(at), module].join(" -> "));
      return;
    }
    if (done.has(module)) return;
    if (!arrows.has(module)) {
      if (arrows.has(module + "/index")) visit(module + "/index");
      return;
    }
    path.push(module);
    for (const next of arrows.get(module)!) visit(next);
    path.pop();
    done.add(module);
  };
  for (const module of arrows.keys()) visit(module);
  return found;
}

describe("the interface's layers", () => {
  it("are seen by the import scan", () => {
    const auth = sources.find((s) => s.path === "pages/auth.tsx")!;
    expect(importsOf(auth)).toContain("state/account/signin");
    expect(new Set(sources.map((s) => s.area))).toEqual(
      new Set(["api", "state", "player", "providers", "pages", "components", "dialogs", "root", "start", "settings"]),
    );
  });

  it.each(forbidden)("%j never import %j: %s", (from, to) => {
    const offenders = sources
      .filter((s) => from.includes(s.area))
      .flatMap((s) =>
        importsOf(s)
          .filter((target) => to.includes(areaOf(target)))
          .map((target) => `${s.path} -> ${target}`),
      );
    expect(offenders).toEqual([]);
  });

  it("import in one direction: no module reaches itself again", () => {
    const arrows = new Map(sources.map((s) => [s.path.replace(/\.tsx?$/, ""), importsOf(s)]));
    expect(cycles(arrows)).toEqual([]);
  });

  // A feature that needs another's module builds on it; what both need lives in core/.
  it("stack the feature folders of state/ on core/ in one direction: no folder reaches itself again", () => {
    const imports = featureImports();
    const arrows = new Map<string, string[]>();
    for (const arrow of imports.keys()) {
      const [from, to] = arrow.split(" -> ");
      arrows.set(from, [...(arrows.get(from) ?? []), to]);
    }
    // Each loop with the imports that make its steps.
    const loops = cycles(arrows).map((loop) => {
      const steps = loop.split(" -> ");
      return [loop, ...steps.slice(1).flatMap((to, at) => imports.get(`${steps[at]} -> ${to}`)!)];
    });
    expect(loops).toEqual([]);
    expect(arrows.get("core") ?? []).toEqual([]);
  });

  it("keep each feature folder of state/ to the faces of the others", () => {
    const features = new Set(sources.flatMap((s) => featureOf(s.path)?.feature ?? []));
    expect(features).toEqual(new Set(Object.keys(faces)));
    const modules = new Set(sources.map((s) => s.path.replace(/\.tsx?$/, "")));
    const gone = Object.entries(faces).flatMap(([feature, face]) =>
      face === "all" ? [] : face.filter((file) => !modules.has(`state/${feature}/${file}`)),
    );
    expect(gone).toEqual([]);
    const offenders = sources.flatMap((s) => {
      const from = featureOf(s.path)?.feature;
      if (from === undefined) return [];
      return importsOf(s).flatMap((target) => {
        const to = featureOf(target);
        if (to === undefined || to.feature === from) return [];
        const face = faces[to.feature];
        return face === "all" || face?.includes(to.file) ? [] : [`${s.path} -> ${target}`];
      });
    });
    expect(offenders).toEqual([]);
  });

  it("talk to the network and the shell only through api/", () => {
    const outside =
      /\bfetch\(|XMLHttpRequest|new WebSocket|new EventSource|sendBeacon|window\.open\(|__VELLOMAR_HOST__|HOST_GLOBAL/;
    const offenders = sources.filter((s) => s.area !== "api" && outside.test(s.text)).map((s) => s.path);
    expect(offenders).toEqual([]);
  });

  it("bind the late operations only at start-up", () => {
    const offenders = sources
      .filter((s) => s.area !== "start")
      .filter((s) =>
        [...s.text.matchAll(/import\s*\{([^}]*)\}\s*from\s*["'][^"']*\/bindings["']/g)].some((m) =>
          /\bset[A-Z]/.test(m[1]),
        ),
      )
      .map((s) => s.path);
    expect(offenders).toEqual([]);
  });

  it("leave writing the state to its operations", () => {
    const write =
      /\bstate(?:\.[A-Za-z_$][\w$]*)+\s*(?:[-+*/]?=(?!=)|\+\+|--)|\bstate(?:\.[A-Za-z_$][\w$]*)+\.(?:push|pop|shift|unshift|splice|sort|reverse)\(|Object\.assign\(\s*state\b/;
    const offenders = sources.filter((s) => views.includes(s.area) && write.test(s.text)).map((s) => s.path);
    expect(offenders).toEqual([]);
  });
});
