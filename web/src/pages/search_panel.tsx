import { useEffect, useRef } from "preact/hooks";
import { openServiceSearch, openTrack, provider } from "../providers";
import { sourceTitle, tr } from "../state/core/i18n";
import { playTrack } from "../state/player/play";
import { pref } from "../state/core/prefs";
import { isLinkQuery, rememberQuery, searchSources } from "../state/search/search";
import { isService, settingsOrder, sourceOfPlatform, sources, type SourceId } from "../state/core/sources";
import { closeSearch, state } from "../state/core/ui_state";
import { insideShell } from "../state/shell/window";
import { IconButton } from "../components/icon_button";
import { CloseIcon, GlobeIcon, OutwardIcon, SearchIcon, Spinner } from "../components/icons";
import { ServiceBadge } from "../components/service_badge";
import { TrackRows } from "../components/track_rows";
import { useSearchVersion } from "../components/ui_version";
import "../styles/search.css";

// A service whose recordings play here whole has its site open in the browser.
const siteInWindow = (source: SourceId) => sources[source].links !== "full";

// The recognised link of a link query, when the panel's source may open it.
function usableLink(query: string) {
  const found = provider(query);
  const usable = found !== undefined && (state.source === "all" || found.source === state.source);
  return { found, usable };
}

// The service's own search opens in a window (its player for Deezer and
// SoundCloud), except the Internet Archive's, which opens in the browser.
function searchOnService(source: SourceId, inBrowser = false): void {
  rememberQuery();
  openServiceSearch(state.query, source, !inBrowser && siteInWindow(source));
}

// Enter in the query: open a usable link; search the service's site when a
// single service found nothing; otherwise play the first hit with the others.
function submitQuery(): void {
  const query = state.query;
  if (query.trim() === "") return;
  if (isLinkQuery(query)) {
    if (usableLink(query).usable) openTrack(query);
    return;
  }
  if (!state.busy && state.results.length === 0 && isService(state.source)) {
    searchOnService(state.source);
    return;
  }
  rememberQuery();
  if (state.results.length > 0) void playTrack(state.results[0], state.results);
}

function emptyLine(source: SourceId): string {
  if (source === "wc" || source === "ia")
    return tr("Полные записи из открытой коллекции", "Full recordings from open archive");
  if (source === "local") return tr("Поиск по сохранённым и локальным трекам", "Search downloaded and local tracks");
  if (!sources[source].searchable)
    return tr(
      "Введите запрос и нажмите Enter, чтобы открыть площадку",
      "Type your query and press Enter to open the service",
    );
  return tr("Поиск по названию, исполнителю или ссылке", "Search by title, artist or link");
}

function LinkRow({ query }: { query: string }) {
  const { found, usable } = usableLink(query);
  if (!found)
    return (
      <p class="muted">
        {tr(
          "Вставьте прямую ссылку на трек, альбом или плейлист.",
          "Paste a direct link to a track, album, or playlist.",
        )}
      </p>
    );
  if (!usable)
    return (
      <p class="muted">
        {tr(
          "Ссылка с другой площадки. Выберите её в настройках или включите все источники.",
          "The link belongs to a different source. Change your source in Settings.",
        )}
      </p>
    );
  const inPlayer = found.frame !== "" || (insideShell() && sources[found.source].station === true);
  return (
    <button type="button" class="linkRow" onClick={submitQuery}>
      <ServiceBadge source={found.source} />
      <span>
        {tr("Открыть", "Open")} {sourceTitle(found.source)}{" "}
        {inPlayer ? tr("в плеере", "in player") : tr("в браузере", "in browser")}
      </span>
      <OutwardIcon />
    </button>
  );
}

function ServiceSearches() {
  const list: SourceId[] =
    state.source === "all" ? ["sp", "sc", "vk", "bc"] : isService(state.source) ? [state.source] : [];
  if (list.length === 0) return null;
  const shell = insideShell();
  return (
    <div class="serviceSearches">
      {list.map((source) => (
        <span key={source} class="serviceSearch">
          <button type="button" class="soft pill" onClick={() => searchOnService(source)}>
            <ServiceBadge source={source} />{" "}
            <span class="label">{tr("Искать в", "Search on") + " " + sourceTitle(source)}</span>
          </button>
          {shell && siteInWindow(source) && (
            <IconButton
              label={tr("В браузере · ", "In browser · ") + sourceTitle(source)}
              onClick={() => searchOnService(source, true)}
            >
              <GlobeIcon />
            </IconButton>
          )}
        </span>
      ))}
    </div>
  );
}

function Results() {
  const quiet = !sources[state.source].searchable;
  return (
    <>
      {state.busy && <Spinner />}
      {state.results.length > 0 && <TrackRows items={state.results} />}
      {!state.busy && state.results.length === 0 && !quiet && (
        <p class="muted endText">{state.searchError || tr("Ничего не найдено", "Nothing found")}</p>
      )}
      <ServiceSearches />
    </>
  );
}

function EmptyQuery() {
  return (
    <>
      <p class="muted">
        {sourceTitle(state.source)} · {emptyLine(state.source)}
      </p>
      {state.history.length > 0 && (
        <div class="history">
          {state.history.map((entry) => (
            <button type="button" key={entry} class="historyRow" onClick={() => searchSources(entry)}>
              <SearchIcon size={16} /> <span>{entry}</span>
            </button>
          ))}
        </div>
      )}
    </>
  );
}

// The search over every page: the query, the sources, and what they found.
export function SearchPanel() {
  useSearchVersion();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const chosen = sourceOfPlatform(pref("platform"));
  const buttons = chosen === "all" ? settingsOrder : [chosen];
  const query = state.query;
  const onShade = (event: MouseEvent) => {
    if (event.target === event.currentTarget) closeSearch();
  };
  return (
    <div class={"shade searchShade" + (pref("searchStyle") === 1 ? " centered" : "")} onMouseDown={onShade}>
      <section class="finder" role="dialog" aria-label={tr("Поиск", "Search")}>
        <div class="searchBox">
          <SearchIcon size={18} />
          <input
            ref={input}
            value={query}
            placeholder={tr("Что включить?", "What do you want to play?")}
            onInput={(e) => searchSources(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") submitQuery();
            }}
          />
          <IconButton label={tr("Закрыть поиск", "Close search")} onClick={closeSearch}>
            <CloseIcon />
          </IconButton>
        </div>
        <div class="sourceButtons">
          {buttons.map((source) => (
            <button
              type="button"
              key={source}
              class={source === state.source ? "sourceButton active" : "sourceButton"}
              aria-pressed={source === state.source}
              onClick={() => {
                searchSources(state.query, source);
                input.current?.focus();
              }}
            >
              <ServiceBadge source={source} /> <span class="label">{sourceTitle(source)}</span>
            </button>
          ))}
        </div>
        <div class="found">
          {query === "" ? <EmptyQuery /> : isLinkQuery(query) ? <LinkRow query={query} /> : <Results />}
        </div>
      </section>
    </div>
  );
}
