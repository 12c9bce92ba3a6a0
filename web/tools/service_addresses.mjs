// Prints, as JSON, every form of an outside service's address that the
// interface hands to the shell, with the command that carries it, built by
// the interface's own modules from the build settings: track and item pages
// (`external`), search pages (`provider_window`, or `external` for the
// browser), the links of its station (`music_panel` "open"), recognised links
// of every service (`external`), and the embed frames it shows (`frame`, which
// the content-security policy must admit). The desktop tests check each one.
import { createServer } from "vite";

const server = await createServer({
  configFile: new URL("../vite.config.ts", import.meta.url).pathname,
  logLevel: "error",
  server: { middlewareMode: true, hmr: false, ws: false },
});
try {
  const { provider } = await server.ssrLoadModule("/src/providers/recognise.ts");
  const { isService, serviceSearchPage, sources } = await server.ssrLoadModule("/src/state/core/sources.ts");
  const pages = await server.ssrLoadModule("/src/state/core/provider_links.ts");
  const { settings } = await server.ssrLoadModule("/src/settings.ts");
  const out = [];
  const add = (command, link) => out.push({ command, link });
  const services = Object.keys(sources).filter(isService);
  const hasStation = (source) => sources[source].station === true;
  add("external", pages.deezerTrackPage("3135556"));
  add("external", pages.youtubeWatchPage("dQw4w9WgXcQ"));
  add("external", pages.youtubeMusicWatchPage("dQw4w9WgXcQ"));
  add("external", pages.spotifyTrackPage("4uLU6hMCjMI75M1A2tKUQC"));
  add("external", pages.archiveItemPage("fixture-item"));
  add("external", pages.commonsFilePage("4242"));
  add("music_panel", pages.deezerTrackPage("3135556"));
  for (const source of services) {
    const page = serviceSearchPage("a b", source);
    add("external", page);
    if (hasStation(source)) add("music_panel", page);
    else if (sources[source].links !== "full") add("provider_window", page);
  }
  const links = [
    `https://${settings.deezer_host}/track/1`,
    `https://www.${settings.deezer_host}/fr/album/2`,
    `https://${settings.soundcloud_host}/some-band/a-song`,
    `https://${settings.spotify_host}/intl-de/track/4uLU6hMCjMI75M1A2tKUQC`,
    `https://${settings.yandex_music_host}/album/1/track/2`,
    `https://${settings.vk_host}/audio?q=x`,
    `https://${settings.youtube_host}/watch?v=dQw4w9WgXcQ`,
    `https://www.${settings.youtube_host}/watch?v=dQw4w9WgXcQ`,
    `https://${settings.youtube_short_host}/dQw4w9WgXcQ`,
    `https://${settings.youtube_music_host}/watch?v=dQw4w9WgXcQ`,
    `https://${settings.apple_music_host}/us/album/x/1?i=2`,
    `https://${settings.archive_host}/details/x`,
    `https://${settings.bandcamp_domain}/search?q=x`,
    `https://artist.${settings.bandcamp_domain}/album/x`,
  ];
  for (const text of links) {
    const found = provider(text);
    if (!found) throw new Error("the interface does not recognise " + text);
    add("external", found.link);
    if (hasStation(found.source)) add("music_panel", found.link);
    if (found.frame) add("frame", new URL(found.frame).origin);
  }
  process.stdout.write(JSON.stringify(out) + "\n");
} finally {
  await server.close();
}
