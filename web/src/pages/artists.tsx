import { useEffect, useRef, useState } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { CheckIcon, CloseIcon, SearchIcon } from "../components/icons";
import { tr } from "../state/core/i18n";
import { toggleArtist } from "../state/library/library";
import { setPref } from "../state/core/prefs";
import { type CatalogArtist, chosenSource, loadArtists } from "../state/search/search";
import { artistPicture, suggestedArtists } from "../state/core/suggestions";
import { openPage, showToast, state } from "../state/core/ui_state";
import "../styles/artists.css";

const pickerPageSize = 42;
const pickerSearchDelayMillis = 260;

// The names the picker can offer, without repeats: the library's artists, the
// built-in suggestions (only those of all sources while a query is typed), then
// the catalogue's first list.
function pickerCandidates(query: string, firstList: readonly string[]): string[] {
  const withSuggestions = query.trim() === "" || chosenSource() === "all";
  return [...new Set([...state.lib.Artists, ...(withSuggestions ? suggestedArtists : []), ...firstList])];
}

// Without a query the first `shown` candidates; with one the candidates that
// contain it, then the search answer.
export function shownNames(
  query: string,
  shown: number,
  firstList: readonly string[],
  answer: readonly string[],
): string[] {
  const needle = query.trim().toLowerCase();
  const candidates = pickerCandidates(query, firstList);
  if (needle === "") return candidates.slice(0, shown);
  return [...new Set([...candidates.filter((n) => n.toLowerCase().includes(needle)), ...answer])];
}

const namesOf = (artists: readonly CatalogArtist[]) => artists.map((a) => a.name);

export function ArtistsPage() {
  const [query, setQuery] = useState("");
  const [shown, setShown] = useState(pickerPageSize);
  const [answer, setAnswer] = useState<string[]>([]);
  const [firstList, setFirstList] = useState<string[]>([]);
  const [searching, setSearching] = useState(false);
  const generation = useRef(0);

  useEffect(() => {
    loadArtists("")
      .then((artists) => artists.length > 0 && setFirstList(namesOf(artists)))
      .catch(() => {});
  }, []);

  useEffect(() => {
    const current = ++generation.current;
    const trimmed = query.trim();
    if (trimmed === "") {
      setAnswer([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    const timer = setTimeout(() => {
      loadArtists(trimmed)
        .then((artists) => generation.current === current && setAnswer(namesOf(artists)))
        .catch(() => {})
        .finally(() => generation.current === current && setSearching(false));
    }, pickerSearchDelayMillis);
    return () => clearTimeout(timer);
  }, [query]);

  const typed = query.trim() !== "";
  const candidates = pickerCandidates(query, firstList);
  const names = shownNames(query, shown, firstList, answer);
  const chosen = state.lib.Artists.length;
  const finish = () => {
    try {
      setPref("started", true);
      openPage("home");
    } catch (error) {
      showToast(error);
    }
  };
  return (
    <div class="page onboard">
      <h1>{tr("С кого начнём?", "Who should we start with?")}</h1>
      <p class="muted">
        {tr(
          "Отметьте любимых артистов или найдите любого через поиск — по ним соберём «Мою волну» и «Мой вкус»",
          "Pick artists you love or search for anyone — we'll build My Wave and My Taste around them",
        )}
      </p>
      <div class="workSearch">
        <SearchIcon size={18} />
        <input
          value={query}
          placeholder={tr("Найти любого артиста…", "Search any artist…")}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        {query !== "" && (
          <IconButton label={tr("Очистить", "Clear")} onClick={() => setQuery("")}>
            <CloseIcon />
          </IconButton>
        )}
      </div>
      {searching && names.length === 0 && <div class="loading" />}
      <div class="artists">
        {names.map((name) => {
          const on = state.lib.Artists.includes(name);
          return (
            <button type="button" key={name} aria-pressed={on} onClick={() => toggleArtist(name)}>
              <span class="pic">
                <img src={artistPicture(name)} width={132} height={132} alt="" />
                {on && (
                  <span class="check">
                    <CheckIcon />
                  </span>
                )}
              </span>
              <b>{name}</b>
            </button>
          );
        })}
      </div>
      {!typed && candidates.length > shown && (
        <button type="button" class="soft pill" onClick={() => setShown(shown + pickerPageSize)}>
          {`${tr("Показать ещё", "Load more")} (${candidates.length - shown})`}
        </button>
      )}
      {chosen > 0 ? (
        <button type="button" class="white pill" onClick={finish}>
          {tr("Продолжить · ", "Continue · ") + chosen}
        </button>
      ) : (
        <button type="button" class="muted pill" onClick={finish}>
          {tr("Пропустить", "Skip")}
        </button>
      )}
    </div>
  );
}
