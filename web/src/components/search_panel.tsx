import { tr } from "../state/i18n";
import { pref } from "../state/prefs";
import { setQuery } from "../state/search";
import { closeSearch, state } from "../state/ui_state";
import { IconButton } from "./icon_button";
import { CloseIcon, SearchIcon } from "./icons";
import "../styles/search.css";

// The panel's frame; the searches themselves fill `results`.
export function SearchPanel() {
  return (
    <section class={"searchPanel" + (pref("searchStyle") === 1 ? " centered" : "")} role="dialog" aria-label={tr("Поиск", "Search")}>
      <div class="searchBox">
        <SearchIcon size={18} />
        <input
          autoFocus
          value={state.query}
          placeholder={tr("Трек, исполнитель или ссылка", "Track, artist or link")}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        <IconButton label={tr("Закрыть", "Close")} onClick={closeSearch}>
          <CloseIcon />
        </IconButton>
      </div>
      <p class="muted">{state.searchError}</p>
    </section>
  );
}
