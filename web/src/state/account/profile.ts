import { profileMediaURL, uploadProfileMedia } from "../../api/client";
import { cacheStore } from "../core/cache";
import { tr } from "../core/i18n";
import { pref, setPref } from "../core/prefs";
import {
  cardOrDefault,
  localMediaID,
  localMediaPattern,
  maxMediaBytes,
  normaliseUsername,
  profileOf,
  videoFits,
  type Slot,
  type UsernameState,
} from "./profile_card";
import { apiRequest } from "../core/requests";
import { changeUsername } from "./session";
import type { Profile } from "../core/types";
import { notifyChange, showToast, state } from "../core/ui_state";

// The card this user shows: the server's when signed in, the device's for a
// guest, the default one while neither has been saved.
export function currentProfile(): Profile {
  return state.token !== "" ? (state.profile ?? cardOrDefault(null)) : cardOrDefault(pref("guestProfile"));
}

export function profileMediaSource(id: string): string {
  return profileMediaURL(id);
}

// A medium kept on this device under its "local:" ID (a guest's pictures).
export async function localProfileMedia(id: string): Promise<Blob | undefined> {
  if (!localMediaPattern.test(id)) return undefined;
  const value = await cacheStore(id);
  return value instanceof Blob ? value : undefined;
}

// Another user's card, or the server's refusal ("Профиль закрыт").
export async function loadProfile(name: string): Promise<Profile> {
  return cardOrDefault(await apiRequest("profile?name=" + encodeURIComponent(name)));
}

export async function checkUsername(name: string): Promise<unknown> {
  return apiRequest("username?name=" + encodeURIComponent(name));
}

// A picked file checked as the card can show it: size, a video's picture and
// length, an image's decoding. Failures carry the text the user sees.
export async function checkPickedMedia(file: File, url: string): Promise<void> {
  if (file.size > maxMediaBytes) throw new Error(texts.tooLarge());
  if (file.type.startsWith("video/")) {
    const meta = await videoMetadata(url);
    if (!videoFits(meta.duration, meta.width, meta.height)) throw new Error(texts.tooLong());
    return;
  }
  const image = new Image();
  image.src = url;
  await image.decode();
}

function videoMetadata(url: string): Promise<{ duration: number; width: number; height: number }> {
  return new Promise((done, fail) => {
    const video = document.createElement("video");
    video.preload = "metadata";
    video.muted = true;
    video.onloadedmetadata = () =>
      done({ duration: video.duration, width: video.videoWidth, height: video.videoHeight });
    video.onerror = () => fail(new Error(texts.noVideo()));
    video.src = url;
  });
}

export const texts = {
  tooLarge: () => tr("Размер файла до 16 МБ", "Max file size is 16 MB"),
  noVideo: () => tr("Не удалось открыть видео", "Failed to open video"),
  tooLong: () => tr("Загрузите видео до 60 секунд", "Video must be under 60 seconds"),
  saved: () => tr("Профиль сохранён", "Profile saved"),
};

export function newLocalID(file: Blob): string {
  return localMediaID(file.type, crypto.randomUUID());
}

const renameRefusals: Partial<Record<UsernameState, () => string>> = {
  taken: () => tr("Этот @юзернейм уже занят", "This @username is already taken"),
  reserved: () => tr("Этот @юзернейм зарезервирован", "This @username is reserved"),
  invalid: () => tr("Юзернейм: 3–30 символов (a-z, 0-9, ., _, -)", "Username: 3–30 chars (a-z, 0-9, ., _, -)"),
};

export interface ProfileDraft {
  profile: Profile;
  // Picked files by slot, in the order the slots were first picked.
  files: Array<[Slot, Blob]>;
  username: string;
  usernameState: UsernameState;
}

class Dropped extends Error {}

// Saves the editor's card: the rename, the uploads, then the card itself. The
// editor's signal ends the save when the editor goes, so a late step never
// overwrites a newer card. Resolves false when it was dropped.
export async function saveProfile(draft: ProfileDraft, signal: AbortSignal): Promise<boolean> {
  const stillOpen = () => {
    if (signal.aborted) throw new Dropped();
  };
  try {
    const signedIn = state.token !== "";
    const name = normaliseUsername(draft.username);
    if (signedIn && name !== state.name) {
      const refusal = renameRefusals[draft.usernameState];
      if (refusal) throw new Error(refusal());
      await changeUsername(name);
      stillOpen();
    }
    const card: Profile = structuredClone(draft.profile);
    // A guest's files stay on the device under the IDs they got when picked.
    for (const [slot, file] of draft.files) {
      if (signedIn) card[slot] = { ...card[slot], ID: await uploadProfileMedia(state.token, file, signal) };
      else await cacheStore(card[slot].ID, file);
      stillOpen();
    }
    if (signedIn) {
      const stored = await apiRequest("profile", card, "PUT", signal);
      stillOpen();
      state.profile = profileOf(stored);
      notifyChange();
    } else {
      setPref("guestProfile", card);
    }
    showToast(texts.saved());
    return true;
  } catch (error) {
    if (error instanceof Dropped || signal.aborted) return false;
    throw error;
  }
}
