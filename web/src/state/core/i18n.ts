import { Dialogs, Sections, type DialogName, type SectionName } from "./names";
import { pref } from "./prefs";
import { sources, type SourceId } from "./sources";

export function english(): boolean {
  return pref("lang") === 0;
}

export function tr(russian: string, englishText: string): string {
  return english() ? englishText : russian;
}

const sectionNames: Record<SectionName, string> = {
  [Sections.general]: "General",
  [Sections.appearance]: "Appearance",
  [Sections.player]: "Player",
  [Sections.mini]: "Mini Player",
  [Sections.overlay]: "Overlay",
  [Sections.custom]: "Custom",
  [Sections.workshop]: "Workshop",
  [Sections.integrations]: "Integrations",
  [Sections.storage]: "Storage",
  [Sections.proxy]: "Proxy",
  [Sections.privacy]: "Privacy",
  [Sections.security]: "Security",
};

const dialogNames: Record<DialogName, string> = {
  [Dialogs.username]: "Choose your username",
  [Dialogs.recovery]: "Recovery code",
  [Dialogs.terms]: "Terms of Use",
  [Dialogs.privacy]: "Privacy Policy",
  [Dialogs.addToPlaylist]: "Add to playlist",
  [Dialogs.newPlaylist]: "New playlist",
  [Dialogs.deletePlaylist]: "Delete playlist",
  [Dialogs.taste]: "My taste",
  [Dialogs.signOut]: "Sign out",
  [Dialogs.password]: "Password",
  [Dialogs.mail]: "Email",
  [Dialogs.addFriend]: "Add friend",
  [Dialogs.createRoom]: "Create room",
  [Dialogs.publishPalette]: "Publish palette",
  [Dialogs.background]: "Background URL",
};

function lookup(table: Record<string, string>, name: string): string {
  return english() ? (table[name] ?? name) : name;
}

export const sectionTitle = (name: string) => lookup(sectionNames, name);
export const sourceTitle = (source: SourceId) =>
  english() ? (sources[source].english ?? sources[source].name) : sources[source].name;
export const dialogTitle = (name: string) => lookup(dialogNames, name);
