import { tr } from "../state/core/i18n";
import { pref } from "../state/core/prefs";
import { currentProfile } from "../state/account/profile";
import { searchSources } from "../state/search/search";
import { closeSearch, openPage, state, type PageName } from "../state/core/ui_state";
import { IconButton } from "./icon_button";
import { AvatarFace } from "./profile_card";
import { FolderIcon, GearIcon, HouseIcon, PlayIcon, SearchIcon } from "./icons";

function Item({
  page,
  label,
  also,
  Icon,
}: {
  page: PageName;
  label: string;
  also?: PageName;
  Icon: (p: { filled?: boolean }) => preact.JSX.Element;
}) {
  const active = !state.search && (state.page === page || state.page === also);
  return (
    <IconButton label={label} active={active} onClick={() => openPage(page)}>
      <Icon filled={active} />
    </IconButton>
  );
}

function Avatar() {
  const label = tr("Профиль", "Profile");
  return (
    <button
      type="button"
      class={"avatar" + (state.page === "profile" ? " active" : "")}
      title={label}
      aria-label={label}
      onClick={() => openPage("profile")}
    >
      <AvatarFace profile={currentProfile()} name={state.name} own />
    </button>
  );
}

export function TabBar() {
  const classes = "navStyle" + pref("navStyle") + (pref("autoHide") ? " autoHide" : "");
  const toggleSearch = () => (state.search ? closeSearch() : searchSources(""));
  return (
    <nav class={classes}>
      <div class="group">
        <IconButton label="Vellomar" class="logo" onClick={() => openPage("home")}>
          <img src="/mark.svg" width={32} height={32} alt="" />
        </IconButton>
        <Item page="home" also="artists" label={tr("Главная", "Home")} Icon={HouseIcon} />
      </div>
      <div class="group">
        <Item page="player" label={tr("Плеер", "Player")} Icon={PlayIcon} />
        <IconButton label={tr("Поиск", "Search")} active={state.search} onClick={toggleSearch}>
          <SearchIcon />
        </IconButton>
        <Item page="library" also="list" label={tr("Медиатека", "Library")} Icon={FolderIcon} />
      </div>
      <div class="group">
        <Item page="settings" label={tr("Настройки", "Settings")} Icon={GearIcon} />
        <Avatar />
      </div>
    </nav>
  );
}
