import { useState } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { ChatIcon, SignOutIcon, UserMinusIcon, UserPlusIcon } from "../components/icons";
import { ProfileCard } from "../components/profile_card";
import { ProfileEditor } from "../dialogs/profile_editor";
import { tr } from "../state/core/i18n";
import { Dialogs } from "../state/core/names";
import { pref } from "../state/core/prefs";
import { currentProfile } from "../state/account/profile";
import { initialOf } from "../state/account/profile_card";
import { listenTime, openChat, postSocial, unfriend } from "../state/social/social";
import type { Listener } from "../state/core/types";
import { openModal, openPage, showToast, state } from "../state/core/ui_state";
import "../styles/social.css";

const act = (work: Promise<unknown>) => void work.catch(showToast);

function Board({ monthly }: { monthly: boolean }) {
  const rows: Listener[] = monthly ? state.social.monthly : state.social.all;
  const signedIn = state.token !== "";
  let empty = "Пока нет прослушиваний";
  if (!signedIn) empty = monthly ? "Войдите для просмотра статистики" : "На устройстве · " + pref("listens");
  return (
    <section class="board">
      <h3>{monthly ? "Месячные слушатели" : "За всё время"}</h3>
      {rows.length === 0 ? (
        <p class="muted">{empty}</p>
      ) : (
        <ol>
          {rows.map((row, i) => (
            <li key={row.Name}>
              <span class="place">{i + 1}</span>
              <span class="face">{initialOf(row.Name)}</span>
              <span class="who">
                <b>{"@" + row.Name}</b>
                <small class="muted">{"Прослушиваний · " + row.Count}</small>
              </span>
              <span class="time">{listenTime(row.Seconds)}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

// The community page: the own card, friends and requests, the listener boards.
export function ProfilePage() {
  const [editing, setEditing] = useState(false);
  const { friends, requests } = state.social;
  const profile = currentProfile();
  const addFriend = () => openModal(Dialogs.addFriend);
  return (
    <div class="page profile">
      <ProfileCard profile={profile} name={state.name} own onEdit={() => setEditing(true)} />
      <header class="friendsHead">
        <h2>{tr("Друзья", "Friends")}</h2>
        <IconButton label={tr("Добавить друга", "Add friend")} onClick={addFriend}>
          <UserPlusIcon />
        </IconButton>
        <span class="spacer" />
        <button
          type="button"
          class="soft handle"
          title={tr("Активный юзернейм", "Active username")}
          onClick={() => openPage("settings")}
        >
          {"@" + state.name}
        </button>
        <IconButton label={tr("Выйти", "Sign out")} onClick={() => openModal(Dialogs.signOut)}>
          <SignOutIcon />
        </IconButton>
      </header>
      <div class="chatEntry">
        <button type="button" class="soft" onClick={() => openChat("")}>
          <ChatIcon />
          {tr("Чат", "Chat")}
        </button>
        <button type="button" class="soft" onClick={() => openModal(Dialogs.createRoom)}>
          {tr("Создать комнату", "Create room")}
        </button>
      </div>
      {friends.length === 0 && requests.length === 0 ? (
        <button type="button" class="empty wide" onClick={addFriend}>
          {tr("Пока нет друзей", "No friends yet")}
        </button>
      ) : (
        <ul class="people">
          {friends.map((name) => (
            <li key={"f" + name}>
              <button type="button" class="name" onClick={() => openPage("friend", name)}>
                {"@" + name}
              </button>
              <IconButton label={tr("Удалить из друзей", "Remove friend")} onClick={() => act(unfriend(name))}>
                <UserMinusIcon />
              </IconButton>
            </li>
          ))}
          {requests.map((name) => (
            <li key={"r" + name} class="request">
              <span class="name">{"@" + name}</span>
              <button type="button" class="white small" onClick={() => act(postSocial("friend", name))}>
                {tr("Принять", "Accept")}
              </button>
              <button type="button" class="soft small" onClick={() => act(postSocial("reject", name))}>
                {tr("Отклонить", "Decline")}
              </button>
            </li>
          ))}
        </ul>
      )}
      <h2>{tr("Слушатели", "Listeners")}</h2>
      <div class="boards">
        <Board monthly={false} />
        <Board monthly />
      </div>
      {editing && <ProfileEditor start={profile} onClose={() => setEditing(false)} />}
    </div>
  );
}
