import { interfaceScale, pref } from "./prefs";

const radii = [0, 5, 12, 22];
const weights = [500, 400, 500, 600, 700];

// The appearance settings refine this; the root only needs scale, shape and weight.
export function styleVariables(maximised: boolean): Record<string, string> {
  return {
    "--r": `${radii[pref("radius")]}px`,
    "--weight": String(weights[pref("weight")]),
    zoom: String(interfaceScale(maximised)),
  };
}
