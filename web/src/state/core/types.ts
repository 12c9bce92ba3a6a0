import type { SourceId } from "./sources";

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

export interface CodecInfo {
  Format: string;
  SampleRate?: number;
  Bits?: number;
}

// One crop of a profile picture: X and Y place it in percent, Zoom enlarges it.
export interface Frame {
  ID: string;
  X: number;
  Y: number;
  Zoom: number;
}

export interface Profile {
  Display: string;
  Bio: string;
  Status: string;
  Accent: string;
  Background: string;
  Avatar: Frame;
  Header: Frame;
  Artwork: Frame;
  Align: number;
  Shape: number;
  Size: number;
  Shade: number;
  Radius: number;
  Visible: boolean;
}

export interface Listener {
  Name: string;
  Count: number;
  Seconds: number;
}

export interface Message {
  Name: string;
  Text: string;
  Room: string;
  At: number;
}

export interface Theme {
  Name: string;
  Author: string;
  Palette: string;
  Downloads: number;
}

// The server's view of the community as this account sees it.
export interface SocialFeed {
  all: Listener[];
  friends: string[];
  messages: Message[];
  monthly: Listener[];
  requests: string[];
  themes: Theme[];
  shared?: boolean;
}

export interface SessionGrant {
  shared?: boolean;
  name?: string;
  provider?: string;
  storageID?: string;
  mail?: string;
  token?: string;
  recovery?: string;
  library?: unknown;
  profile?: unknown;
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
  source: SourceId;
  title: string;
}
