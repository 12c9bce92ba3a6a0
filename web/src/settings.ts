export interface BuildSettings {
  app_version: string;
  default_remote_base: string;
  signin_base: string;
  cover_a_base: string;
  cover_b_base: string;
  audio_base: string;
  lyrics_base: string;
  sso_host: string;
  deezer_pages: string;
  commons_pages: string;
  archive_pages: string;
}

declare const __VL_SETTINGS__: BuildSettings;

export const settings: BuildSettings = __VL_SETTINGS__;

export const appVersion = settings.app_version;
