import { Fragment } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { CloseIcon, ImageIcon, TrashIcon } from "../components/icons";
import { ProfileCard } from "../components/profile_card";
import { tr } from "../state/core/i18n";
import { checkPickedMedia, checkUsername, newLocalID, saveProfile } from "../state/account/profile";
import {
  cropOverflow,
  defaultFrame,
  draggedFrame,
  mediaTypes,
  normaliseUsername,
  usernameStateBefore,
  usernameStateOf,
  type Slot,
  type UsernameState,
} from "../state/account/profile_card";
import type { Profile } from "../state/core/types";
import { showToast, state } from "../state/core/ui_state";
import "../styles/profile.css";

const usernameCheckMillis = 280;

interface Picked {
  file: File;
  url: string;
}

// The slots a file can be picked for: the button, and the one that empties it.
const mediaSlots: Array<[Slot, [string, string], [string, string]]> = [
  ["Avatar", ["Аватар", "Avatar"], ["Убрать аватар", "Remove avatar"]],
  ["Header", ["Баннер", "Banner"], ["Убрать баннер", "Remove banner"]],
];

const shapes: Array<[string, string]> = [
  ["Круг", "Circle"],
  ["Скругление", "Rounded"],
  ["Квадрат", "Square"],
];

function usernameLine(name: UsernameState): { text: string; tone: string } | null {
  switch (name) {
    case "same":
      return null;
    case "checking":
      return { text: tr("Проверка…", "Checking…"), tone: "muted" };
    case "free":
      return { text: tr("Свободен ✓", "Available ✓"), tone: "free" };
    case "taken":
      return { text: tr("Уже занят", "Already taken"), tone: "refused" };
    case "reserved":
      return { text: tr("Зарезервирован", "Reserved"), tone: "refused" };
    default:
      return { text: tr("3–30 символов: a-z, 0-9, ., _, -", "3–30 chars: a-z, 0-9, ., _, -"), tone: "refused" };
  }
}

// The name check runs 280 ms after the last change; a newer change voids the older answer.
function useUsernameState(field: string, enabled: boolean): UsernameState {
  const [name, setName] = useState<UsernameState>("same");
  useEffect(() => {
    if (!enabled) return;
    const before = usernameStateBefore(field, state.name);
    setName(before);
    if (before !== "checking") return;
    let stale = false;
    const timer = setTimeout(() => {
      checkUsername(normaliseUsername(field))
        .then((answer) => !stale && setName(usernameStateOf(answer)))
        .catch(() => !stale && setName("invalid"));
    }, usernameCheckMillis);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [field, enabled]);
  return name;
}

// Edits the user's card. Closing it (or leaving the page) ends a running save
// and releases every temporary address it made.
export function ProfileEditor({ start, onClose }: { start: Profile; onClose: () => void }) {
  const signedIn = state.token !== "";
  const [draft, setDraft] = useState<Profile>(() => structuredClone(start));
  const [current, setCurrent] = useState<Slot>("Header");
  const [picked, setPicked] = useState<Partial<Record<Slot, Picked>>>({});
  const [saving, setSaving] = useState(false);
  const [username, setUsername] = useState("@" + state.name);
  const usernameState = useUsernameState(username, signedIn);
  const pickOrder = useRef<Slot[]>([]);
  const madeURLs = useRef<string[]>([]);
  const pickingSlot = useRef<Slot>("Avatar");
  const fileInput = useRef<HTMLInputElement>(null);
  const life = useRef(new AbortController());

  useEffect(
    () => () => {
      life.current.abort();
      for (const url of madeURLs.current) URL.revokeObjectURL(url);
    },
    [],
  );

  const setFrame = (slot: Slot, frame: Profile[Slot]) => setDraft((d) => ({ ...d, [slot]: frame }));
  const edit = <K extends keyof Profile>(key: K, value: Profile[K]) => setDraft((d) => ({ ...d, [key]: value }));

  const pick = (slot: Slot) => {
    setCurrent(slot);
    pickingSlot.current = slot;
    if (fileInput.current) {
      fileInput.current.value = "";
      fileInput.current.click();
    }
  };

  const onFile = async () => {
    const file = fileInput.current?.files?.[0];
    if (!file) return;
    const slot = pickingSlot.current;
    const url = URL.createObjectURL(file);
    madeURLs.current.push(url);
    try {
      await checkPickedMedia(file, url);
    } catch (error) {
      showToast(error);
      return;
    }
    if (life.current.signal.aborted) return;
    if (!pickOrder.current.includes(slot)) pickOrder.current.push(slot);
    setPicked((p) => ({ ...p, [slot]: { file, url } }));
    setFrame(slot, { ...defaultFrame(), ID: newLocalID(file) });
  };

  const remove = (slot: Slot) => {
    setFrame(slot, defaultFrame());
    setPicked((p) => {
      const next = { ...p };
      delete next[slot];
      return next;
    });
  };

  const onPress = (slot: Slot, event: PointerEvent) => {
    if (slot !== current) {
      setCurrent(slot);
      return;
    }
    const box = event.currentTarget as HTMLElement;
    const media = box.querySelector(":scope > .media");
    if (!(media instanceof HTMLImageElement || media instanceof HTMLVideoElement)) return;
    const ratio =
      media instanceof HTMLVideoElement
        ? media.videoWidth / media.videoHeight
        : media.naturalWidth / media.naturalHeight;
    if (!Number.isFinite(ratio) || ratio <= 0) return;
    const from = draft[slot];
    const overflow = cropOverflow(box.clientWidth, box.clientHeight, ratio, from.Zoom);
    const [x0, y0] = [event.clientX, event.clientY];
    event.preventDefault();
    box.setPointerCapture(event.pointerId);
    const move = (e: PointerEvent) => setFrame(slot, draggedFrame(from, e.clientX - x0, e.clientY - y0, overflow));
    const end = () => {
      box.removeEventListener("pointermove", move);
      box.removeEventListener("lostpointercapture", end);
    };
    box.addEventListener("pointermove", move);
    box.addEventListener("lostpointercapture", end);
  };

  const save = async () => {
    setSaving(true);
    try {
      const files = pickOrder.current.flatMap((slot): Array<[Slot, Blob]> =>
        picked[slot] ? [[slot, picked[slot].file]] : [],
      );
      if (await saveProfile({ profile: draft, files, username, usernameState }, life.current.signal)) onClose();
    } catch (error) {
      showToast(error);
    } finally {
      if (!life.current.signal.aborted) setSaving(false);
    }
  };

  const shownName = signedIn ? normaliseUsername(username) || state.name : state.name;
  const line = signedIn ? usernameLine(usernameState) : null;
  const blocked = saving || (signedIn && usernameState !== "same" && usernameState !== "free");
  const frame = draft[current];
  const pickedURLs = Object.fromEntries(Object.entries(picked).map(([slot, p]) => [slot, p.url]));

  return (
    <div class="shade editorShade">
      <div class="profileEditor" role="dialog" aria-label={tr("Профиль", "Profile")}>
        <header>
          <h2>{tr("Настройки профиля", "Profile settings")}</h2>
          <IconButton label={tr("Закрыть", "Close")} onClick={onClose}>
            <CloseIcon />
          </IconButton>
        </header>
        <div class="columns">
          <div class="left">
            <ProfileCard profile={draft} name={shownName} own editing={{ picked: pickedURLs, current, onPress }} />
            <input ref={fileInput} type="file" accept={mediaTypes} hidden onChange={() => void onFile()} />
            <div class="mediaButtons">
              {mediaSlots.map(([slot, [ru, en], [removeRu, removeEn]]) => (
                <Fragment key={slot}>
                  <button type="button" class="soft" onClick={() => pick(slot)}>
                    <ImageIcon size={18} />
                    {tr(ru, en)}
                  </button>
                  {draft[slot].ID !== "" && (
                    <IconButton label={tr(removeRu, removeEn)} onClick={() => remove(slot)}>
                      <TrashIcon />
                    </IconButton>
                  )}
                </Fragment>
              ))}
            </div>
            <details class="more">
              <summary>{tr("Дополнительно (цвета и стиль карточки)", "More (card colors & style)")}</summary>
              <div class="colours">
                <label>
                  {tr("Акцент", "Accent")}
                  <input
                    type="color"
                    value={draft.Accent}
                    onInput={(e) => edit("Accent", (e.currentTarget as HTMLInputElement).value)}
                  />
                </label>
                <label>
                  {tr("Фон", "Background")}
                  <input
                    type="color"
                    value={draft.Background}
                    onInput={(e) => edit("Background", (e.currentTarget as HTMLInputElement).value)}
                  />
                </label>
              </div>
              <div class="choice shapes">
                {shapes.map(([ru, en], i) => (
                  <button
                    type="button"
                    key={ru}
                    aria-pressed={draft.Shape === i}
                    class={draft.Shape === i ? "active" : ""}
                    onClick={() => edit("Shape", i)}
                  >
                    {tr(ru, en)}
                  </button>
                ))}
              </div>
              {frame.ID !== "" && (
                <label class="zoom">
                  <span>
                    {tr("Масштаб фото", "Photo zoom")} <b>{Math.round(frame.Zoom * 100)}</b>
                  </span>
                  <input
                    type="range"
                    min={100}
                    max={300}
                    value={Math.round(frame.Zoom * 100)}
                    onInput={(e) =>
                      setFrame(current, { ...frame, Zoom: Number((e.currentTarget as HTMLInputElement).value) / 100 })
                    }
                  />
                </label>
              )}
            </details>
          </div>
          <div class="right">
            {signedIn && (
              <label>
                {tr("Юзернейм (@)", "Username (@)")}
                <input
                  maxLength={31}
                  placeholder="@username"
                  value={username}
                  onInput={(e) => setUsername((e.currentTarget as HTMLInputElement).value)}
                />
                {line && <small class={"nameState " + line.tone}>{line.text}</small>}
              </label>
            )}
            <label>
              {tr("Имя", "Display name")}
              <input
                maxLength={40}
                placeholder={state.name}
                value={draft.Display}
                onInput={(e) => edit("Display", (e.currentTarget as HTMLInputElement).value)}
              />
            </label>
            <label>
              {tr("Статус", "Status")}
              <input
                maxLength={80}
                placeholder={tr("Что сейчас слушаете?", "What are you listening to?")}
                value={draft.Status}
                onInput={(e) => edit("Status", (e.currentTarget as HTMLInputElement).value)}
              />
            </label>
            <label>
              {tr("О себе", "Bio")}
              <textarea
                rows={2}
                maxLength={400}
                value={draft.Bio}
                onInput={(e) => edit("Bio", (e.currentTarget as HTMLTextAreaElement).value)}
              />
            </label>
            {signedIn ? (
              <label class="check">
                <input
                  type="checkbox"
                  checked={draft.Visible}
                  onChange={(e) => edit("Visible", (e.currentTarget as HTMLInputElement).checked)}
                />
                {tr("Показывать профиль другим", "Public profile")}
              </label>
            ) : (
              <p class="muted small">
                {tr("Гостевой профиль хранится на этом устройстве.", "Guest profile is stored on this device.")}
              </p>
            )}
            <button type="button" class="white wide" disabled={blocked} onClick={() => void save()}>
              {saving ? tr("Сохранение…", "Saving…") : tr("Сохранить", "Save")}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
