import { pickFile, readDataURL } from "../core/file_picker";
import { recordText, setPref, type PrefKey } from "../core/prefs";
import { showToast, state } from "../core/ui_state";

export type ImageSlot = Extract<PrefKey, "bg" | "cover" | "cursor" | "knob">;

const imageTypes = "image/png,image/jpeg,image/webp,image/gif";
// Decimal, not 1.5 MiB.
export const maxImageBytes = 1_500_000;
// The prefs record is rewritten whole at every write and shares one origin's
// local storage with the library and the per-track entries. Pictures may fill
// it only this far, in UTF-8 bytes of its JSON text, so volume, queue and cache
// index still fit: both engines hold 5 MiB per origin, one counting UTF-8 bytes
// and the other UTF-16 units, of which a text never has more than UTF-8 bytes.
export const prefsRecordBudget = 3_000_000;

export const tooLarge = "Выберите картинку до 1,5 МБ";
export const wrongType = "Выберите картинку PNG, JPEG, WebP или GIF";
export const noRoom = "Недостаточно места для картинки";

export async function pickImageSlot(slot: ImageSlot): Promise<void> {
  const file = await pickFile(imageTypes);
  if (file) await storeImageSlot(slot, file);
}

// A refused picture leaves the slot as it was.
export async function storeImageSlot(slot: ImageSlot, file: File): Promise<void> {
  if (!imageTypes.split(",").includes(file.type)) {
    showToast(wrongType);
    return;
  }
  if (file.size > maxImageBytes) {
    showToast(tooLarge);
    return;
  }
  let picture: string;
  try {
    picture = await readDataURL(file);
  } catch (error) {
    showToast(error);
    return;
  }
  if (new TextEncoder().encode(recordText({ ...state.prefs, [slot]: picture })).length > prefsRecordBudget) {
    showToast(noRoom);
    return;
  }
  try {
    setPref(slot, picture);
  } catch {
    showToast(noRoom);
    return;
  }
  showToast("Сохранено");
}
