export interface Track {
  ID: string;
  Title: string;
  Artist: string;
  Album: string;
}

export interface Playlist {
  Name: string;
  IDs: string[];
}

export interface Library {
  Revision: number;
  Artists: string[];
  Likes: string[];
  Albums: string[];
  Tracks: Track[];
  Lists: Playlist[];
  Privacy: Record<string, number>;
}

export interface PlayableTrack extends Track {
  duration?: number;
  art?: string;
  link?: string;
  stream?: string;
  Cover?: boolean;
  Motion?: boolean;
  Lyrics?: boolean;
  Shared?: boolean;
  Format?: string;
  SampleRate?: number;
  Bits?: number;
}

// Profile cards are shaped by the profile pages; the session only carries them.
export type Profile = Record<string, unknown>;

export interface SessionGrant {
  shared?: boolean;
  name?: string;
  provider?: string;
  storageID?: string;
  mail?: string;
  token?: string;
  recovery?: string;
  library?: unknown;
  profile?: Profile | null;
  external?: boolean;
}

export interface UpdateInfo {
  current?: string;
  latest?: string;
  available?: boolean;
  url?: string;
  notes?: string;
}

export interface Station {
  link: string;
  source: number;
  title: string;
}
