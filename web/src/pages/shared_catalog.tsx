import { useEffect, useState } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { UploadIcon } from "../components/icons";
import { TrackRows } from "../components/track_rows";
import { loadSharedList } from "../state/library/catalog";
import { tr } from "../state/core/i18n";
import { playTrack } from "../state/player/play";
import {
  isFlac,
  pickSharedUploads,
  removeSharedShowingFailure,
  sharedFilter,
  sharedSummary,
} from "../state/library/shared_catalog";
import { showToast, state } from "../state/core/ui_state";
import "../styles/library.css";

export function SharedCatalogPage() {
  const [refreshing, setRefreshing] = useState(false);
  const [filter, setFilter] = useState("");
  const [flacOnly, setFlacOnly] = useState(false);
  const refresh = () => {
    setRefreshing(true);
    loadSharedList(true)
      .catch(showToast)
      .finally(() => setRefreshing(false));
  };
  useEffect(refresh, []);

  const owner = state.sharedOwner;
  const uploading = state.uploadProgress !== "";
  const all = state.sharedTracks;
  const shown = sharedFilter(all, filter, flacOnly);
  return (
    <section class="sharedLibrary">
      <header class="sharedHead">
        <div>
          <h2>{tr("Общий каталог", "Shared catalog")}</h2>
          <small class="muted">{sharedSummary(all)}</small>
        </div>
        <div class="sharedActions">
          <IconButton
            label={tr("Обновить каталог", "Refresh catalog")}
            class={refreshing ? "loading" : ""}
            disabled={refreshing}
            onClick={refresh}
          >
            <span class="refresh">⟳</span>
          </IconButton>
          {owner && (
            <button type="button" class="white pill" disabled={uploading} onClick={pickSharedUploads}>
              <UploadIcon size={18} />
              {tr("Загрузить треки", "Upload tracks")}
            </button>
          )}
        </div>
      </header>
      <p class="muted note">
        {owner
          ? tr(
              "До пяти друзей могут слушать и скачивать записи. FLAC сохраняется целиком, включая теги. Другие форматы конвертируются в MP3 128 кбит/с. До 90 МБ и 1 часа на файл.",
              "Up to five friends can listen and save copies. FLAC keeps the original file and tags. Other files convert to MP3 128 kbps. Up to 90 MB and one hour per file.",
            )
          : tr("Музыка, которой с вами поделился владелец каталога.", "Music shared with you by the catalog owner.")}
      </p>
      {uploading && (
        <p class="status" role="status">
          {tr("Загрузка", "Uploading")} · {state.uploadProgress}
        </p>
      )}
      {all.length > 0 && (
        <div class="sharedTools">
          <input
            type="search"
            value={filter}
            placeholder={tr("Поиск в каталоге", "Search catalog")}
            aria-label={tr("Поиск в каталоге", "Search catalog")}
            onInput={(event) => setFilter(event.currentTarget.value)}
          />
          {(flacOnly || all.some(isFlac)) && (
            <button
              type="button"
              class={"soft pill" + (flacOnly ? " active" : "")}
              aria-pressed={flacOnly}
              onClick={() => setFlacOnly(!flacOnly)}
            >
              {tr("Только FLAC", "FLAC only")}
            </button>
          )}
          <button
            type="button"
            class="white pill"
            disabled={shown.length === 0}
            onClick={() => void playTrack(shown[0], shown)}
          >
            {tr("Слушать всё", "Play all")}
          </button>
        </div>
      )}
      {shown.length === 0 && !refreshing && (
        <p class="emptyNote muted">
          {filter !== ""
            ? tr("Ничего не найдено", "No matches")
            : tr("В каталоге пока нет треков", "No tracks in the catalog yet")}
        </p>
      )}
      <TrackRows items={shown} remove={owner ? removeSharedShowingFailure : undefined} />
    </section>
  );
}
