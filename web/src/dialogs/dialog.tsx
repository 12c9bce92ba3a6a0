import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { CloseIcon } from "../components/icons";
import { dialogTitle, tr } from "../state/core/i18n";
import { addToPlaylist, deletePlaylist, submitNewPlaylist } from "../state/library/library";
import { Dialogs, type DialogName } from "../state/core/names";
import { pref, setPref } from "../state/core/prefs";
import { changeAccount, changeUsername, signOut } from "../state/account/session";
import { addFriend, createRoom } from "../state/social/social";
import { publishPalette } from "../state/look/workshop";
import { chosenSource } from "../state/search/search";
import { closeDialog, openPage, openTrackDialog, showToast, state } from "../state/core/ui_state";
import "../styles/dialog.css";

interface ValueField {
  placeholder: string;
  maxLength: number;
  type?: "text" | "password" | "email";
}

interface DialogBody {
  content?: () => ComponentChildren;
  submitLabel?: string;
  // The field "value" of a dialog without own content.
  field?: ValueField;
  // The current password comes first.
  secret?: boolean;
  // The value as typed: a new password is set as typed, as it will be typed at sign-in.
  untrimmed?: boolean;
  action: (value: string, secret: string) => Promise<unknown> | unknown;
  // Signing out reloads the page; the dialog stays until then.
  keepOpen?: boolean;
}

const nameField: ValueField = { placeholder: "Название", maxLength: 48 };

// One row per playlist adds the selected track there; a new playlist keeps it.
function PlaylistChoice() {
  const track = state.selected;
  return (
    <>
      {state.lib.Lists.map((list) => (
        <button
          type="button"
          key={list.Name}
          class="row"
          disabled={!track}
          onClick={() => track && addToPlaylist(list.Name, track)}
        >
          {list.Name}
        </button>
      ))}
      <button type="button" class="soft" onClick={() => openTrackDialog(Dialogs.newPlaylist, track)}>
        {tr("Создать плейлист", "Create playlist")}
      </button>
    </>
  );
}

function RecoveryCode() {
  const [copying, setCopying] = useState(false);
  // The code is shown once; the dialog only goes away after a copy that worked.
  const copy = async () => {
    setCopying(true);
    try {
      await navigator.clipboard.writeText(state.recovery);
      closeDialog();
      showToast("Скопировано");
    } catch (error) {
      showToast(error);
    } finally {
      setCopying(false);
    }
  };
  return (
    <>
      <p>Сохраните этот код в надёжном месте. Он понадобится для сброса пароля и больше не будет показан.</p>
      <code class="code">{state.recovery}</code>
      <button type="button" class="soft" disabled={copying} onClick={copy}>
        Скопировать
      </button>
    </>
  );
}

const dialogs: Partial<Record<DialogName, DialogBody>> = {
  [Dialogs.username]: {
    content: () => (
      <>
        <p>{tr("Ваше имя в Vellomar", "Your name in Vellomar")}</p>
        <input
          name="value"
          required
          autoFocus
          maxLength={31}
          placeholder="@username"
          aria-label="Username"
          autoComplete="off"
        />
        <small>
          {tr(
            "От 3 до 30 символов. Латинские буквы, цифры, точка, дефис и подчёркивание.",
            "Use 3–30 letters, numbers, dots, hyphens or underscores.",
          )}
        </small>
        <button type="button" class="soft" onClick={closeDialog}>
          {tr("Оставить @", "Keep @") + state.name}
        </button>
      </>
    ),
    action: async (value) => void (await changeUsername(value)),
  },
  [Dialogs.recovery]: { content: () => <RecoveryCode />, action: () => {} },
  [Dialogs.terms]: {
    content: () => (
      <p>
        Используйте музыку, на которую у вас есть права. Полные записи доступны из файлов, каталога Vellomar, Internet
        Archive и Wikimedia Commons. Доступ к записям Deezer определяется вашим аккаунтом на площадке.
      </p>
    ),
    action: () => {},
  },
  [Dialogs.privacy]: {
    content: () => (
      <p>
        В гостевом режиме медиатека остаётся на устройстве. Сервер аккаунта хранит настройки приватности, списки,
        названия и идентификаторы музыки. Сообщения общего чата видны участникам сервера. Поиск по каталогу передаёт
        запрос выбранным площадкам. Загруженные изображения и видео профиля доступны по прямой ссылке. Онлайн-поиск
        текстов и обложек передаёт название, альбом, длительность и исполнителя в Vellomar и связанные каталоги.
      </p>
    ),
    action: () => {},
  },
  [Dialogs.addToPlaylist]: { content: () => <PlaylistChoice />, action: () => {} },
  [Dialogs.newPlaylist]: {
    field: nameField,
    action: submitNewPlaylist,
  },
  [Dialogs.deletePlaylist]: {
    content: () => <p>{`Удалить «${state.detail}» из медиатеки?`}</p>,
    submitLabel: "Удалить",
    action: () => {
      deletePlaylist(state.detail);
      openPage("library");
    },
  },
  [Dialogs.taste]: {
    content: () => (
      <>
        <button type="button" class="row" onClick={() => openPage("artists")}>
          Изменить любимых артистов
        </button>
        {chosenSource() === "all" && (
          <button
            type="button"
            class="row"
            onClick={() => {
              try {
                setPref("localWave", !pref("localWave"));
                closeDialog();
              } catch (error) {
                showToast(error);
              }
            }}
          >
            {`Только с устройства · ${pref("localWave") ? "Да" : "Нет"}`}
          </button>
        )}
      </>
    ),
    action: () => {},
  },
  [Dialogs.signOut]: {
    content: () => <p>Завершить сеанс на этом устройстве?</p>,
    submitLabel: "Выйти",
    keepOpen: true,
    action: signOut,
  },
  [Dialogs.password]: {
    secret: true,
    untrimmed: true,
    field: { placeholder: "Новый пароль", maxLength: 48, type: "password" },
    action: (value, secret) => changeAccount(secret, { Password: value }),
  },
  [Dialogs.mail]: {
    secret: true,
    field: { placeholder: "Новая почта", maxLength: 48, type: "email" },
    action: (value, secret) => changeAccount(secret, { Mail: value }),
  },
  [Dialogs.addFriend]: {
    field: { placeholder: "Логин", maxLength: 48 },
    action: addFriend,
  },
  [Dialogs.createRoom]: {
    field: nameField,
    action: createRoom,
  },
  [Dialogs.publishPalette]: {
    field: nameField,
    action: publishPalette,
  },
  [Dialogs.background]: {
    field: { placeholder: "https://", maxLength: 500 },
    action: (value) => {
      if (!value.startsWith("https://")) throw new Error("Введите HTTPS-ссылку");
      setPref("bg", value);
    },
  },
};

const fallback: DialogBody = { field: nameField, action: () => {} };

export function Dialog() {
  const name = state.modal;
  const body: DialogBody = (name !== "" && dialogs[name]) || fallback;
  const form = useRef<HTMLFormElement>(null);
  // The attribute alone focuses only the first field of a page's life.
  useEffect(() => {
    (form.current?.elements.namedItem("value") as HTMLInputElement | null)?.focus();
  }, [name]);
  const onShade = (event: MouseEvent) => {
    if (event.target === event.currentTarget && name !== Dialogs.recovery) closeDialog();
  };
  const submit = async (event: Event) => {
    event.preventDefault();
    const fields = (event.currentTarget as HTMLFormElement).elements;
    const read = (field: string) => (fields.namedItem(field) as HTMLInputElement | null)?.value ?? "";
    const value = read("value");
    try {
      await body.action(body.untrimmed ? value : value.trim(), read("secret"));
      if (!body.keepOpen && state.modal === name) closeDialog();
    } catch (error) {
      showToast(error);
    }
  };
  const submitLabel = body.submitLabel ?? (body.content ? "Готово" : "Сохранить");
  const field = body.field ?? nameField;
  return (
    <div class="shade dialog" onMouseDown={onShade}>
      <form ref={form} onSubmit={submit}>
        <header>
          <h2>{dialogTitle(name)}</h2>
          <IconButton label={tr("Закрыть", "Close")} onClick={closeDialog}>
            <CloseIcon />
          </IconButton>
        </header>
        {body.secret && (
          <input name="secret" required type="password" placeholder="Текущий пароль" autoComplete="current-password" />
        )}
        {body.content ? (
          body.content()
        ) : (
          <input
            name="value"
            required
            autoFocus
            maxLength={field.maxLength}
            placeholder={field.placeholder}
            type={field.type ?? "text"}
            autoComplete={field.type === "password" ? "new-password" : "off"}
          />
        )}
        <button type="submit" class="white">
          {submitLabel}
        </button>
      </form>
    </div>
  );
}
