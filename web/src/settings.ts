interface BuildSettings {
  app_version: string;
  default_remote_base: string;
  signin_base: string;
  cover_a_base: string;
  cover_b_base: string;
  audio_base: string;
  lyrics_base: string;
  sso_host: string;
  commons_pages: string;
  deezer_host: string;
  soundcloud_host: string;
  soundcloud_widget_host: string;
  spotify_host: string;
  yandex_music_host: string;
  vk_host: string;
  youtube_host: string;
  youtube_short_host: string;
  youtube_embed_host: string;
  youtube_music_host: string;
  apple_music_host: string;
  archive_host: string;
  bandcamp_domain: string;
}

declare const __VL_SETTINGS__: BuildSettings;

export const settings: BuildSettings = __VL_SETTINGS__;

export const appVersion = settings.app_version;
