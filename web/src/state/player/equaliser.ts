import { applyEqualiser } from "../../player/equaliser";
import { equaliserBands } from "../core/bands";
import { pref } from "../core/prefs";

// Applies the pref "eq" to the player's sound.
export function setupEqualiser(): void {
  applyEqualiser(equaliserBands, pref("eq"));
}
