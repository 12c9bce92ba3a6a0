import type { JSX } from "preact";
import { IconButton } from "../../components/icon_button";
import { HouseIcon, SignOutIcon } from "../../components/icons";
import { sectionTitle, tr } from "../../state/core/i18n";
import { Dialogs, sectionOrder, Sections, type SectionName } from "../../state/core/names";
import { openModal, openPage, openSection, state } from "../../state/core/ui_state";
import { AppearanceSection } from "./appearance";
import { CustomSection } from "./custom";
import { GeneralSection } from "./general";
import { IntegrationsSection } from "./integrations";
import { MiniSection } from "./mini";
import { OverlaySection } from "./overlay";
import { PlayerSection } from "./player";
import { PrivacySection } from "./privacy";
import { ProxySection } from "./proxy";
import { SecuritySection } from "./security";
import { StorageSection } from "./storage";
import { WorkshopSection } from "./workshop";
import "../../styles/settings.css";

// One file per section; a section not built yet shows a note.
const sectionViews: Partial<Record<SectionName, () => JSX.Element>> = {
  [Sections.general]: GeneralSection,
  [Sections.appearance]: AppearanceSection,
  [Sections.player]: PlayerSection,
  [Sections.mini]: MiniSection,
  [Sections.overlay]: OverlaySection,
  [Sections.custom]: CustomSection,
  [Sections.workshop]: WorkshopSection,
  [Sections.integrations]: IntegrationsSection,
  [Sections.storage]: StorageSection,
  [Sections.proxy]: ProxySection,
  [Sections.privacy]: PrivacySection,
  [Sections.security]: SecuritySection,
};

// Sections that start a new group of the list.
const groupStarts: readonly SectionName[] = [Sections.appearance, Sections.integrations, Sections.privacy];

export function SettingsPage() {
  const section = state.section;
  const View = sectionViews[section];
  return (
    <div class="page settings">
      <aside class="sections">
        <div class="who">
          <IconButton label={tr("К главной", "Back to home")} onClick={() => openPage("home")}>
            <HouseIcon size={20} />
          </IconButton>
          <span>
            <b>{"@" + state.name}</b>
            <small class="muted">Vellomar</small>
          </span>
          <IconButton label={tr("Выйти", "Sign out")} onClick={() => openModal(Dialogs.signOut)}>
            <SignOutIcon />
          </IconButton>
        </div>
        {sectionOrder.map((name) => (
          <button
            type="button"
            key={name}
            class={"section" + (name === section ? " active" : "") + (groupStarts.includes(name) ? " gap" : "")}
            onClick={() => openSection(name)}
          >
            {sectionTitle(name)}
          </button>
        ))}
      </aside>
      <section class="panel">
        <h1>{sectionTitle(section)}</h1>
        {View ? (
          <View />
        ) : (
          <p class="muted">{tr("Раздел появится в следующей версии", "This section is coming in a later version")}</p>
        )}
      </section>
    </div>
  );
}
