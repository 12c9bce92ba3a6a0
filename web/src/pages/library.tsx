import { IconButton } from "../components/icon_button";
import { TrackRows } from "../components/track_rows";
import { DownloadIcon, FolderIcon, HeartIcon, ListIcon, SearchIcon } from "../components/icons";
import { tr } from "../state/i18n";
import { pullLibrary, removeFromPlaylist } from "../state/library";
import { Dialogs } from "../state/names";
import { playTrack } from "../state/player/play";
import { searchSources } from "../state/search";
import { artistPicture } from "../state/sources";
import type { Track } from "../state/types";
import { openModal, openPage, openTab, openTrackDialog, showToast, state } from "../state/ui_state";
import "../styles/library.css";

const tabs: Array<[string, string]> = [
  ["Все", "All"],
  ["Плейлисты", "Playlists"],
  ["Альбомы", "Albums"],
  ["Исполнители", "Artists"],
  ["Общий каталог", "Shared catalog"],
];

function count(n: number): string {
  return n === 0 ? tr("Нет треков", "No tracks") : tr("Треков · ", "Tracks · ") + n;
}

function newPlaylist(): void {
  openTrackDialog(Dialogs.newPlaylist, null);
}

function Tile(props: { label: string; subtitle: string; n: number; picture: preact.JSX.Element; onClick: () => void; class?: string }) {
  return (
    <button type="button" class={"tile" + (props.class ? " " + props.class : "")} onClick={props.onClick}>
      <span class="pic">{props.picture}</span>
      <b>{props.label}</b>
      <small class="muted">{props.subtitle}</small>
      <small>{count(props.n)}</small>
    </button>
  );
}

const trackOf = (id: string) => state.lib.Tracks.find((t) => t.ID === id);

export function LibraryPage() {
  const tab = state.tab;
  const lib = state.lib;
  const tabCount = state.shared ? 5 : 4;
  const sync = () => pullLibrary().catch(showToast);
  return (
    <div class="page library">
      <header class="libraryHead">
        <div class="tabs">
          {tabs.slice(0, tabCount).map(([ru, en], i) => (
            <button
              type="button"
              key={ru}
              class={i === tab ? "active" : ""}
              onClick={() => openTab(i)}
            >
              {tr(ru, en)}
            </button>
          ))}
        </div>
        {tab !== 4 && (
          <div class="tools">
            <IconButton label={tr("Создать плейлист", "Create playlist")} onClick={newPlaylist}>
              <span>+</span>
            </IconButton>
            <IconButton label={tr("Добавить файлы", "Import files")} onClick={() => showToast("Импорт файлов пока недоступен")}>
              <DownloadIcon size={20} />
            </IconButton>
            <IconButton label={tr("Выбор артистов", "Choose artists")} onClick={() => openPage("artists")}>
              <HeartIcon size={20} />
            </IconButton>
            <IconButton label={tr("Обновить", "Sync")} onClick={sync}>
              <span class="refresh">⟳</span>
            </IconButton>
          </div>
        )}
      </header>
      <div class="tiles">
        {(tab === 0 || tab === 1) && (
          <>
            <Tile label={tr("Любимые", "Favorites")} subtitle={tr("Лайкнутые треки", "Liked tracks")} n={lib.Likes.length} picture={<HeartIcon filled />} onClick={() => openPage("list", "Любимые")} />
            <Tile
              label={tr("Скачанные", "Downloads")}
              subtitle={tr("Кеш и локальное", "Cache & local")}
              n={Object.keys(state.cached).length}
              picture={<DownloadIcon />}
              onClick={() => openPage("list", "Скачанные")}
            />
            {lib.Lists.map((list) => (
              <Tile key={list.Name} label={list.Name} subtitle={tr("Плейлист", "Playlist")} n={list.IDs.length} picture={<ListIcon />} onClick={() => openPage("list", list.Name)} />
            ))}
          </>
        )}
        {(tab === 0 || tab === 2) &&
          lib.Albums.map(trackOf)
            .filter((t): t is Track => t !== undefined)
            .map((t) => (
              <button type="button" key={"album" + t.ID} class="tile" onClick={() => searchSources(`${t.Artist} ${t.Album || t.Title}`)}>
                <span class="pic">
                  <FolderIcon />
                </span>
                <b>{t.Album || t.Title}</b>
                <small class="muted">{t.Artist}</small>
              </button>
            ))}
        {(tab === 0 || tab === 3) &&
          lib.Artists.map((name) => (
            <button type="button" key={"artist" + name} class="tile artist" onClick={() => searchSources(name)}>
              <span class="pic">
                <img src={artistPicture(name)} width={170} height={170} alt="" />
              </span>
              <b>{name}</b>
            </button>
          ))}
      </div>
      {tab === 1 && lib.Lists.length === 0 && (
        <button type="button" class="empty" onClick={newPlaylist}>
          <ListIcon />
          <b>Плейлистов пока нет</b>
          <span>Создайте плейлист или добавьте его к себе, он появится здесь</span>
        </button>
      )}
      {tab === 2 && lib.Albums.length === 0 && (
        <button type="button" class="empty" onClick={() => searchSources("")}>
          <FolderIcon />
          <span>Найдите трек и сохраните его альбом</span>
        </button>
      )}
      {tab === 3 && lib.Artists.length === 0 && (
        <button type="button" class="empty" onClick={() => openPage("artists")}>
          <span>Выбрать исполнителей</span>
        </button>
      )}
      {tab === 0 && <TrackRows items={lib.Tracks} />}
    </div>
  );
}


export function ListPage() {
  const detail = state.detail;
  const playlist = state.lib.Lists.find((l) => l.Name === detail);
  const ids = detail === "Скачанные" ? Object.keys(state.cached) : playlist ? playlist.IDs : state.lib.Likes;
  const tracks = ids.map(trackOf).filter((t): t is Track => t !== undefined);
  return (
    <div class="page list">
      <header class="listHead">
        <IconButton label="Назад" onClick={() => openPage("library")}>
          <span>←</span>
        </IconButton>
        <h1>{detail}</h1>
        {tracks.length > 0 && (
          <button type="button" class="white pill" onClick={() => void playTrack(tracks[0], tracks)}>
            Слушать всё
          </button>
        )}
        <button type="button" class="soft pill" onClick={() => searchSources("")}>
          Добавить
        </button>
        {playlist && (
          <button type="button" class="soft pill" onClick={() => openModal(Dialogs.deletePlaylist)}>
            Удалить плейлист
          </button>
        )}
      </header>
      {tracks.length > 0 ? (
        <TrackRows items={tracks} remove={playlist ? (id) => removeFromPlaylist(playlist.Name, id) : undefined} />
      ) : (
        <button type="button" class="empty" onClick={() => searchSources("")}>
          <SearchIcon />
          <span>{detail === "Скачанные" ? "Выбрать аудиофайлы" : "Найти музыку"}</span>
        </button>
      )}
    </div>
  );
}
