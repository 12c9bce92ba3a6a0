import { applyEqualiser } from "../../player/equaliser";
import { equaliserBands } from "../equaliser";
import { pref } from "../prefs";

// Applies the pref "eq" to the player's sound.
export function setupEqualiser(): void {
  applyEqualiser(equaliserBands, pref("eq"));
}
