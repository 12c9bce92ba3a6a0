import { useState } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { BackIcon, SendIcon } from "../components/icons";
import { tr } from "../state/core/i18n";
import { leaveRoom, sendMessage } from "../state/social/social";
import { openPage, showToast, state } from "../state/core/ui_state";
import "../styles/social.css";

const maxMessageChars = 400;

// One room's messages, or the general chat's while no room is open.
export function ChatPage() {
  const [text, setText] = useState("");
  const room = state.room;
  const messages = state.social.messages.filter((m) => m.Room === room);
  const submit = async (event: Event) => {
    event.preventDefault();
    try {
      if (await sendMessage(text)) setText("");
    } catch (error) {
      showToast(error);
    }
  };
  return (
    <div class="page chat">
      <header class="chatHead">
        <IconButton label={tr("Назад", "Back")} onClick={() => openPage("profile")}>
          <BackIcon />
        </IconButton>
        <h1>{room || tr("Общий", "General")}</h1>
        {room !== "" && (
          <button type="button" class="soft" onClick={() => void leaveRoom().catch(showToast)}>
            {tr("Покинуть комнату", "Leave room")}
          </button>
        )}
      </header>
      <ol class="messages">
        {messages.map((m, i) => (
          <li key={i + ":" + m.At}>
            <b>{m.Name}</b> {m.Text}
          </li>
        ))}
      </ol>
      <form class="chatForm" onSubmit={submit}>
        <input
          name="message"
          required
          maxLength={maxMessageChars}
          placeholder={tr("Сообщение", "Message")}
          aria-label={tr("Сообщение", "Message")}
          value={text}
          onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
        />
        <button type="submit" class="icon send" title={tr("Отправить", "Send")} aria-label={tr("Отправить", "Send")}>
          <SendIcon />
        </button>
      </form>
    </div>
  );
}
