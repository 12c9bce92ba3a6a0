import { useEffect, useState } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { BackIcon } from "../components/icons";
import { ProfileCard } from "../components/profile_card";
import { tr } from "../state/core/i18n";
import { loadProfile } from "../state/account/profile";
import type { Profile } from "../state/core/types";
import { openPage, state } from "../state/core/ui_state";
import "../styles/social.css";

type Shown = { card: Profile } | { error: string } | null;

// Another user's card, asked once when the page opens.
export function FriendPage() {
  const name = state.detail;
  const [shown, setShown] = useState<Shown>(null);
  useEffect(() => {
    let gone = false;
    setShown(null);
    loadProfile(name)
      .then((card) => !gone && setShown({ card }))
      .catch((error: unknown) => !gone && setShown({ error: error instanceof Error ? error.message : String(error) }));
    return () => {
      gone = true;
    };
  }, [name]);
  return (
    <div class="page friend">
      <header class="chatHead">
        <IconButton label={tr("Назад", "Back")} onClick={() => openPage("profile")}>
          <BackIcon />
        </IconButton>
        <h1>{"@" + name}</h1>
      </header>
      {shown === null && <p class="muted">Загрузка…</p>}
      {shown && "card" in shown && <ProfileCard profile={shown.card} name={name} own={false} />}
      {shown && "error" in shown && <p class="muted">{shown.error}</p>}
    </div>
  );
}
