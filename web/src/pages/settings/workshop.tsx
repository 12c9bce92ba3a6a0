import { useState } from "preact/hooks";
import { SearchIcon, SlidersIcon } from "../../components/icons";
import { palettes } from "../../state/core/appearance";
import { equaliserPresets } from "../../state/core/bands";
import { tr } from "../../state/core/i18n";
import { Dialogs } from "../../state/core/names";
import { pref } from "../../state/core/prefs";
import {
  applyEqualiserPreset,
  install,
  paletteIndex,
  presetGains,
  tryOn,
  winterPicture,
  workshopEntries,
  type WorkshopEntry,
} from "../../state/look/workshop";
import { openModal, showToast, state } from "../../state/core/ui_state";
import { ChoiceRow, Group } from "./controls";
import "../../styles/workshop.css";

function EntryCard({ entry }: { entry: WorkshopEntry }) {
  return (
    <article class="themeCard">
      {entry.kind === 2 ? (
        <div class="scene">
          <img class="cover" src={winterPicture} alt="" />
        </div>
      ) : (
        <div class="scene" style={{ background: palettes[paletteIndex(entry.Palette)].bg }}>
          <img src="/mark.svg" width={46} height={46} alt="" />
        </div>
      )}
      <b>{entry.Name}</b>
      <small class="muted">{`@${entry.Author} · ${entry.Downloads} скачиваний`}</small>
      <div class="actions">
        <button type="button" class="soft" onClick={() => tryOn(entry)}>
          Примерить
        </button>
        <button type="button" class="white" onClick={() => void install(entry).catch(showToast)}>
          Установить
        </button>
      </div>
    </article>
  );
}

function PresetCard({ name, gains }: { name: string; gains: readonly number[] }) {
  return (
    <article class="themeCard">
      <div class="scene equaliser">
        <SlidersIcon size={40} />
      </div>
      <b>{name}</b>
      <small class="muted">{presetGains(gains)}</small>
      <div class="actions">
        <button type="button" class="white" onClick={() => applyEqualiserPreset(gains)}>
          {tr("Применить", "Apply")}
        </button>
      </div>
    </article>
  );
}

// Looks to try on and install: the built-ins, then what users published.
export function WorkshopSection() {
  const [search, setSearch] = useState("");
  const filter = pref("filter");
  const entries = workshopEntries(state.social.themes, filter, pref("sort"), search);
  return (
    <>
      <div class="workshopSearch">
        <SearchIcon size={18} />
        <input
          type="search"
          placeholder="Название, автор или #тег"
          aria-label="Название, автор или #тег"
          value={search}
          onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)}
        />
        <button type="button" class="white" onClick={() => openModal(Dialogs.publishPalette)}>
          Опубликовать
        </button>
      </div>
      <Group>
        <ChoiceRow keyName="filter" label="Показать" stacked />
        <ChoiceRow keyName="sort" label="Сначала" stacked />
      </Group>
      <div class="themeGrid">
        {entries.map((entry, i) => (
          <EntryCard key={`${i}:${entry.Name}:${entry.Author}`} entry={entry} />
        ))}
      </div>
      {filter === 3 && (
        <div class="themeGrid">
          {equaliserPresets.map((preset) => (
            <PresetCard key={preset.name} name={preset.name} gains={preset.gains} />
          ))}
        </div>
      )}
    </>
  );
}
