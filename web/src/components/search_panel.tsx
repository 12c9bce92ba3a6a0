import { tr } from "../state/i18n";
import { notifyChange, state } from "../state/ui_state";
import { IconButton } from "./icon_button";
import { CloseIcon, SearchIcon } from "./icons";

// The panel's frame; the searches themselves fill `results`.
export function SearchPanel() {
  const close = () => {
    state.search = false;
    notifyChange();
  };
  return (
    <section class="searchPanel" role="dialog" aria-label={tr("Поиск", "Search")}>
      <div class="searchBox">
        <SearchIcon size={18} />
        <input
          autoFocus
          value={state.query}
          placeholder={tr("Трек, исполнитель или ссылка", "Track, artist or link")}
          onInput={(e) => {
            state.query = e.currentTarget.value;
            notifyChange();
          }}
        />
        <IconButton label={tr("Закрыть", "Close")} onClick={close}>
          <CloseIcon />
        </IconButton>
      </div>
      <p class="muted">{state.searchError}</p>
    </section>
  );
}
