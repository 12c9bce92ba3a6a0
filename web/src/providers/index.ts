// Links and players of the outside services: where a link opens, the
// service's own player over the page (the station) and the embed frames.
export { provider, type Recognised } from "./recognise";
export { openRecording, openServiceSearch, openTrack } from "./open";
export { browser } from "../state/core/provider_links";
export { closeStation, openStation, sendPanelCommand } from "./station";
export { StationPanel } from "./station_panel";
export { shownWidget, Widget } from "./widget";
