import type { ComponentChildren } from "preact";
import { useMemo } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { TrackRows } from "../components/track_rows";
import {
  BackIcon,
  DiscIcon,
  DownloadIcon,
  HeartIcon,
  ListIcon,
  PlusIcon,
  SearchIcon,
  UserIcon,
} from "../components/icons";
import { coverFor, coverRegistry } from "../state/library/covers";
import { pickImportFiles } from "../state/device/device_import";
import { tr } from "../state/core/i18n";
import { pullLibrary, removeFromPlaylist } from "../state/library/library";
import {
  albumTitle,
  downloadsCount,
  downloadsList,
  likesList,
  listTracks,
  playlistCoverTrack,
  playlistNamed,
  savedAlbums,
  trackCount,
} from "../state/library/library_pages";
import { Dialogs } from "../state/core/names";
import { playTrack } from "../state/player/play";
import { chosenSource, searchSources } from "../state/search/search";
import { artistPicture } from "../state/core/suggestions";
import { openModal, openPage, openTab, openTrackDialog, showToast, state } from "../state/core/ui_state";
import { SharedCatalogPage } from "./shared_catalog";
import "../styles/library.css";

const tabs: Array<[string, string]> = [
  ["Все", "All"],
  ["Плейлисты", "Playlists"],
  ["Альбомы", "Albums"],
  ["Исполнители", "Artists"],
  ["Общий каталог", "Shared catalog"],
];
const sharedTab = 4;

function newPlaylist(): void {
  openTrackDialog(Dialogs.newPlaylist, null);
}

function Tile(props: {
  label: string;
  subtitle: string;
  count?: number;
  picture: ComponentChildren;
  onClick: () => void;
  artist?: boolean;
}) {
  return (
    <button type="button" class={props.artist ? "tile artist" : "tile"} onClick={props.onClick}>
      <span class="pic">{props.picture}</span>
      <b>{props.label}</b>
      <small class="muted">{props.subtitle}</small>
      {props.count !== undefined && <small class="count">{trackCount(props.count)}</small>}
    </button>
  );
}

// Lazy before the address, as in the track rows.
const Picture = ({ src }: { src: string }) => (
  <img loading="lazy" decoding="async" width={170} height={170} alt="" src={src} />
);

function ListTiles() {
  const lib = state.lib;
  return (
    <>
      <Tile
        label={tr("Любимые", "Favorites")}
        subtitle={tr("Лайкнутые треки", "Liked tracks")}
        count={lib.Likes.length}
        picture={<HeartIcon size={48} filled />}
        onClick={() => openPage("list", likesList)}
      />
      <Tile
        label={tr("Скачанные", "Downloads")}
        subtitle={tr("Кеш и локальное", "Cache & local")}
        count={downloadsCount()}
        picture={<DownloadIcon size={48} />}
        onClick={() => openPage("list", downloadsList)}
      />
      {lib.Lists.map((list) => {
        const first = playlistCoverTrack(list);
        return (
          <Tile
            key={"list:" + list.Name}
            label={list.Name}
            subtitle={tr("Плейлист", "Playlist")}
            count={list.IDs.length}
            picture={first ? <Picture src={coverFor(first)} /> : <ListIcon size={48} />}
            onClick={() => openPage("list", list.Name)}
          />
        );
      })}
    </>
  );
}

function AlbumTiles() {
  return (
    <>
      {savedAlbums().map((track) => (
        <Tile
          key={"album:" + track.ID}
          label={albumTitle(track)}
          subtitle={track.Artist}
          picture={<Picture src={coverFor(track)} />}
          onClick={() => searchSources(`${track.Artist} ${albumTitle(track)}`, chosenSource())}
        />
      ))}
    </>
  );
}

function ArtistTiles() {
  return (
    <>
      {state.lib.Artists.map((name) => (
        <Tile
          key={"artist:" + name}
          artist
          label={name}
          subtitle=""
          picture={<Picture src={artistPicture(name)} />}
          onClick={() => searchSources(name)}
        />
      ))}
    </>
  );
}

// Hundreds of tiles are made again only when what they show may have changed:
// the library, the cache index, the prefs (language, own cover) or a stored cover.
function Tiles({ tab }: { tab: number }) {
  return useMemo(
    () => (
      <div class="tiles">
        {(tab === 0 || tab === 1) && <ListTiles />}
        {(tab === 0 || tab === 2) && <AlbumTiles />}
        {(tab === 0 || tab === 3) && <ArtistTiles />}
      </div>
    ),
    [tab, state.lib, state.cached, state.prefs, coverRegistry.size],
  );
}

function EmptyState({ tab }: { tab: number }) {
  const lib = state.lib;
  if (tab === 1 && lib.Lists.length === 0)
    return (
      <button type="button" class="empty" onClick={newPlaylist}>
        <ListIcon size={36} />
        <b>Плейлистов пока нет</b>
        <span>Создайте плейлист или добавьте его к себе, он появится здесь</span>
      </button>
    );
  if (tab === 2 && savedAlbums().length === 0)
    return (
      <button type="button" class="empty" onClick={() => searchSources("")}>
        <DiscIcon size={36} />
        <span>Найдите трек и сохраните его альбом</span>
      </button>
    );
  if (tab === 3 && lib.Artists.length === 0)
    return (
      <button type="button" class="empty" onClick={() => openPage("artists")}>
        <span>Выбрать исполнителей</span>
      </button>
    );
  return null;
}

function Tools() {
  const sync = () => pullLibrary().catch(showToast);
  return (
    <div class="tools">
      <IconButton label={tr("Создать плейлист", "Create playlist")} onClick={newPlaylist}>
        <PlusIcon />
      </IconButton>
      <IconButton label={tr("Добавить файлы", "Import files")} onClick={pickImportFiles}>
        <DownloadIcon size={20} />
      </IconButton>
      <IconButton label={tr("Выбор артистов", "Choose artists")} onClick={() => openPage("artists")}>
        <UserIcon />
      </IconButton>
      <IconButton label={tr("Обновить", "Sync")} onClick={sync}>
        <span class="refresh">⟳</span>
      </IconButton>
    </div>
  );
}

export function LibraryPage() {
  const tab = state.tab === sharedTab && !state.shared ? 1 : state.tab;
  const tabCount = state.shared ? tabs.length : sharedTab;
  return (
    <div class="page library">
      <header class="libraryHead">
        <div class="tabs">
          {tabs.slice(0, tabCount).map(([ru, en], i) => (
            <button type="button" key={ru} class={i === tab ? "active" : ""} onClick={() => openTab(i)}>
              {tr(ru, en)}
            </button>
          ))}
        </div>
        {tab !== sharedTab && <Tools />}
      </header>
      {tab === sharedTab ? (
        <SharedCatalogPage />
      ) : (
        <>
          <Tiles tab={tab} />
          <EmptyState tab={tab} />
          {tab === 0 && <TrackRows items={state.lib.Tracks} />}
        </>
      )}
    </div>
  );
}

export function ListPage() {
  const detail = state.detail;
  const playlist = playlistNamed(detail);
  const downloads = detail === downloadsList;
  const tracks = listTracks(detail);
  const add = downloads ? pickImportFiles : () => searchSources("");
  return (
    <div class="page list">
      <header class="listHead">
        <IconButton label="Назад" onClick={() => openPage("library")}>
          <BackIcon />
        </IconButton>
        <h1>{detail}</h1>
        <div class="listTools">
          {tracks.length > 0 && (
            <button type="button" class="white pill" onClick={() => void playTrack(tracks[0], tracks)}>
              Слушать всё
            </button>
          )}
          <button type="button" class="soft pill" onClick={add}>
            Добавить
          </button>
          {playlist && (
            <button type="button" class="soft pill" onClick={() => openModal(Dialogs.deletePlaylist)}>
              Удалить плейлист
            </button>
          )}
        </div>
      </header>
      {tracks.length > 0 ? (
        <TrackRows items={tracks} remove={playlist ? (id) => removeFromPlaylist(playlist.Name, id) : undefined} />
      ) : (
        <button type="button" class="empty" onClick={add}>
          {downloads ? <DownloadIcon size={36} /> : <SearchIcon size={36} />}
          <span>{downloads ? "Выбрать аудиофайлы" : "Найти музыку"}</span>
        </button>
      )}
    </div>
  );
}
