import { insideShell, invokeCommand } from "../../api/host";
import { audio } from "../../player/audio";
import { applyVolume } from "../../player/equaliser";
import { appVersion } from "../../settings";
import { closeStation } from "../core/bindings";
import { loadCatalog, loadSharedListShowingFailure } from "../library/catalog";
import { loadLocalCover } from "../library/covers";
import { normaliseLibrary, readLocalLibrary, uploadsSettled } from "../library/library";
import { Dialogs } from "../core/names";
import { restoredQueue } from "../player/queue";
import { parseStoredObject, pref, prefsStorageKey, setPref } from "../core/prefs";
import { profileOf } from "./profile_card";
import { apiRequest } from "../core/requests";
import { sourceOfPlatform } from "../core/sources";
import { applyTransport } from "../shell/transport";
import type { SessionGrant, UpdateInfo } from "../core/types";
import { notifyChange, openModal, openPage, showToast, state } from "../core/ui_state";

const guestName = "Гость";
const updateCheckDelayMillis = 4500;
export const prefsResetText = "Настройки на этом устройстве были повреждены и сброшены";
export const libraryResetText = "Медиатека на этом устройстве была повреждена и сброшена";

const automaticName = /^listener_[0-9a-f]{6}$/;

// A damaged entry is kept aside under a second key and dropped, so the account
// opens with defaults instead of failing at every start.
function setAside(key: string): void {
  const raw = localStorage.getItem(key);
  try {
    if (raw !== null) localStorage.setItem(key + ":damaged", raw);
  } catch {
    // no room for the copy; the entry goes all the same
  }
  localStorage.removeItem(key);
}

export async function applySession(grant?: SessionGrant | null): Promise<void> {
  const g = grant ?? {};
  state.profile = profileOf(g.profile);
  state.external = Boolean(g.external);
  state.name = g.name || guestName;
  state.storageID = g.storageID || state.name;
  state.provider = g.provider ?? "";
  state.token = g.token ?? "";
  state.mail = g.mail ?? "";
  state.recovery = g.recovery ?? "";
  state.shared = Boolean(g.shared);

  const prefsKey = prefsStorageKey(state.storageID);
  const storedPrefs = parseStoredObject(localStorage.getItem(prefsKey));
  if (storedPrefs.damaged) setAside(prefsKey);
  state.prefs = storedPrefs.value;

  let libraryDamaged = false;
  if (g.library !== undefined && g.library !== null) {
    state.lib = normaliseLibrary(g.library);
  } else {
    const local = readLocalLibrary(state.storageID);
    libraryDamaged = local.damaged;
    if (libraryDamaged) setAside("library:" + state.storageID);
    state.lib = local.lib;
  }

  state.source = sourceOfPlatform(pref("platform"));
  state.cached = Object.fromEntries(Object.entries(pref("cacheIndex")).filter(([id]) => !id.startsWith("dz:")));
  state.history = pref("history");
  for (const track of state.lib.Tracks) if (track.ID.startsWith("local:")) loadLocalCover(track).catch(() => {});

  const element = audio();
  applyVolume(pref("volume"));
  element.playbackRate = pref("speed");

  state.queue = restoredQueue(pref("lastQueue"), pref("restore"));
  state.current = state.queue[0] ?? null;
  notifyChange();

  if (storedPrefs.damaged) showToast(prefsResetText);
  if (libraryDamaged) showToast(libraryResetText);

  try {
    await applyTransport();
  } catch (error) {
    showToast(error);
  }

  if (state.source === "all" || state.source === "vl") void loadCatalog();
  else if (state.shared) loadSharedListShowingFailure();

  if (insideShell() && pref("autoUpdate")) {
    setTimeout(() => void checkForUpdate(true), updateCheckDelayMillis);
  }

  openPage(state.lib.Artists.length > 0 || pref("started") ? "home" : "artists");

  if (state.recovery !== "") {
    openModal(Dialogs.recovery);
  } else if (state.external && automaticName.test(state.name) && !pref("askedUsername")) {
    try {
      setPref("askedUsername", true);
    } catch (error) {
      showToast(error);
    }
    openModal(Dialogs.username);
  }
}

export async function signOut(): Promise<void> {
  await closeStation().catch(showToast);
  await invokeCommand("music_transport", { session: "" });
  await uploadsSettled();
  const signedIn = state.token !== "";
  if (signedIn) {
    try {
      await apiRequest("logout", {});
    } catch {
      // the session ends with the page either way
    }
  }
  audio().pause();
  try {
    await invokeCommand("overlay", { enabled: false, width: 300, height: 60, position: 2 });
  } catch (error) {
    // Once the logout went out the token is spent: staying would leave a page
    // whose every request is refused, so the failure is only told.
    if (!signedIn) throw error;
    showToast(error);
  }
  reloadPage();
}

let reloadPage: () => void = () => location.reload();
export function setReloadForTests(reload: () => void): void {
  reloadPage = reload;
}

export async function checkForUpdate(silent = false): Promise<UpdateInfo | undefined> {
  if (!insideShell()) return undefined;
  try {
    const info = await invokeCommand("check_update");
    state.update = info ?? null;
    notifyChange();
    if (info?.available) showToast("Доступно обновление v" + info.latest);
    else if (!silent) showToast("Установлена последняя версия v" + (info?.current || appVersion));
    return info ?? undefined;
  } catch (error) {
    if (!silent) showToast(error);
    return undefined;
  }
}

export async function runUpdate(): Promise<void> {
  if (!insideShell() || !state.update?.url || state.updating) return;
  state.updating = true;
  notifyChange();
  showToast(`Загрузка обновления v${state.update.latest ?? ""}…`);
  try {
    await invokeCommand("install_update", { url: state.update.url });
  } catch (error) {
    state.updating = false;
    notifyChange();
    showToast(error);
  }
}

export async function changeUsername(name: string): Promise<string> {
  const answer = await apiRequest<{ name?: string }>("username", { Name: name });
  const used = answer?.name || name.replace(/^@/, "").trim().toLowerCase();
  state.name = used;
  notifyChange();
  return used;
}

const accountSaved = "Изменения сохранены";

// A new password or mail, confirmed by the current password; the server
// answers the account's mail.
export async function changeAccount(secret: string, change: { Password: string } | { Mail: string }): Promise<void> {
  const mail = await apiRequest<string>("account", { Secret: secret, ...change });
  state.mail = typeof mail === "string" ? mail : state.mail;
  showToast(accountSaved);
}
