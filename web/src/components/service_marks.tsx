import type { JSX } from "preact";
import type { SourceId } from "../state/core/sources";

// Each outside service's own plain mark in one colour (the badge's), with
// cut-outs in the badge's dark ink: a shape per service, never its initials.
const ink = "#060606";

function Mark({ children }: { children: JSX.Element | JSX.Element[] }) {
  return (
    <svg width="20" height="20" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      {children}
    </svg>
  );
}

const cut = { fill: "none", stroke: ink, "stroke-linecap": "round", "stroke-linejoin": "round" } as const;

export const serviceMarks: Partial<Record<SourceId, () => JSX.Element>> = {
  // Deezer: rising level bars.
  dz: () => (
    <Mark>
      <path d="M1.5 17h3.4v3.5H1.5zM6 13.5h3.4v7H6zM10.5 10h3.4v10.5h-3.4zM15 6.5h3.4v14H15zM19.5 3h3.4v17.5h-3.4z" />
    </Mark>
  ),
  // SoundCloud: a cloud trailing thin bars.
  sc: () => (
    <Mark>
      <path d="M1.5 14h1.5v3.5H1.5zM4 12h1.5v5.5H4zM6.5 10.5H8v7H6.5zM9 9.5h1.5v8H9zM11.5 17.5V8.6A5.6 5.6 0 0 1 20.6 12a2.75 2.75 0 0 1 0 5.5z" />
    </Mark>
  ),
  // Spotify: a disc with three sound arcs.
  sp: () => (
    <Mark>
      <circle cx="12" cy="12" r="10.5" />
      <path {...cut} stroke-width="2" d="M6.3 9.2c3.7-1.2 7.9-.9 11.4.9" />
      <path {...cut} stroke-width="1.7" d="M7 12.6c3.1-.9 6.4-.6 9.2.8" />
      <path {...cut} stroke-width="1.4" d="M7.7 15.8c2.4-.6 4.9-.4 7 .7" />
    </Mark>
  ),
  // VK: a rounded square with a drawn V and K.
  vk: () => (
    <Mark>
      <rect x="1.5" y="1.5" width="21" height="21" rx="6.5" />
      <path {...cut} stroke-width="2" d="M5.5 8.5l2.6 7 2.6-7M13.4 8.5v7M18.6 8.5l-4.4 3.5 4.4 3.5" />
    </Mark>
  ),
  // YouTube: a wide rounded screen with a play cut-out.
  yt: () => (
    <Mark>
      <rect x="1" y="4.5" width="22" height="15" rx="4.5" />
      <path fill={ink} d="M9.7 8.6l5.6 3.4-5.6 3.4z" />
    </Mark>
  ),
  // Wikimedia Commons: a ring round a dot, with three rays.
  wc: () => (
    <Mark>
      <circle cx="12" cy="12.5" r="2.4" />
      <circle cx="12" cy="12.5" r="6.2" fill="none" stroke="currentColor" stroke-width="2" />
      <path
        fill="none"
        stroke="currentColor"
        stroke-width="2.2"
        stroke-linecap="round"
        d="M12 1.8v2.6M3 19.2l2.4-1.4M21 19.2l-2.4-1.4"
      />
    </Mark>
  ),
  // Apple Music: a rounded tile with a pair of beamed notes.
  am: () => (
    <Mark>
      <rect x="1.5" y="1.5" width="21" height="21" rx="5.5" />
      <path {...cut} stroke-width="1.7" d="M9.6 16.2V7.9l6.4-1.6v8.3" />
      <circle cx="8" cy="16.3" r="1.9" fill={ink} />
      <circle cx="14.4" cy="14.7" r="1.9" fill={ink} />
    </Mark>
  ),
  // YouTube Music: a disc, a ring and a play cut-out.
  ytm: () => (
    <Mark>
      <circle cx="12" cy="12" r="10.5" />
      <circle {...cut} cx="12" cy="12" r="6" stroke-width="1.4" />
      <path fill={ink} d="M10.2 9.1l4.6 2.9-4.6 2.9z" />
    </Mark>
  ),
  // Internet Archive: a columned hall.
  ia: () => (
    <Mark>
      <path d="M12 1.8 22 6.8H2zM3.6 8.4h2.6v8.4H3.6zM8.3 8.4h2.6v8.4H8.3zM13.1 8.4h2.6v8.4h-2.6zM17.8 8.4h2.6v8.4h-2.6zM2 18.4h20v3.4H2z" />
    </Mark>
  ),
  // Bandcamp: a leaning slab.
  bc: () => (
    <Mark>
      <path d="M8.2 5.5H23l-7.2 13H1z" />
    </Mark>
  ),
};
