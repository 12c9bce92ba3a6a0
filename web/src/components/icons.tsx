import type { JSX } from "preact";

type IconProps = { size?: number; filled?: boolean };

function Line({ size = 24, children }: { size?: number; children: JSX.Element | JSX.Element[] }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const HouseIcon = ({ size, filled }: IconProps) => (
  <Line size={size}>
    <path d="M3 10.5 12 3l9 7.5V20a1 1 0 0 1-1 1h-5v-6h-6v6H4a1 1 0 0 1-1-1z" fill={filled ? "currentColor" : "none"} />
    {filled ? <path d="M12 15v4" stroke="var(--base, #060606)" /> : <></>}
  </Line>
);
export const PlayIcon = ({ size, filled }: IconProps) => (
  <Line size={size}>
    <path d="M7 4.5v15l12-7.5z" fill={filled ? "currentColor" : "none"} />
  </Line>
);
export const SearchIcon = ({ size }: IconProps) => (
  <Line size={size}>
    <circle cx="11" cy="11" r="7" />
    <path d="m20 20-3.5-3.5" />
  </Line>
);
export const FolderIcon = ({ size, filled }: IconProps) => (
  <Line size={size}>
    <path
      d="M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"
      fill={filled ? "currentColor" : "none"}
    />
  </Line>
);
export const GearIcon = ({ size, filled }: IconProps) => (
  <Line size={size}>
    <path
      d="M12 2.8l2 2.2 3-.4.8 2.9 2.7 1.4-1.1 2.8 1.1 2.8-2.7 1.4-.8 2.9-3-.4-2 2.2-2-2.2-3 .4-.8-2.9L3.5 15.3l1.1-2.8-1.1-2.8 2.7-1.4.8-2.9 3 .4z"
      fill={filled ? "currentColor" : "none"}
    />
    <circle
      cx="12"
      cy="12"
      r="3"
      fill={filled ? "var(--base, #060606)" : "none"}
      stroke={filled ? "var(--base, #060606)" : "currentColor"}
    />
  </Line>
);
export const CloseIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M6 6l12 12M18 6 6 18" />
  </Line>
);
export const MinimiseIcon = ({ size = 16 }: IconProps) => (
  <Line size={size}>
    <path d="M5 12h14" />
  </Line>
);
export const MaximiseIcon = ({ size = 16 }: IconProps) => (
  <Line size={size}>
    <rect x="5" y="5" width="14" height="14" rx="1.5" />
  </Line>
);
export const ArrowIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M5 12h14M13 6l6 6-6 6" />
  </Line>
);
export const GlobeIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18M12 3c3 3.5 3 14.5 0 18M12 3c-3 3.5-3 14.5 0 18" />
  </Line>
);
export const SlidersIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0" />
    <circle cx="16" cy="6" r="2" />
    <circle cx="10" cy="12" r="2" />
    <circle cx="18" cy="18" r="2" />
  </Line>
);
export const HardDriveIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <rect x="3" y="13" width="18" height="7" rx="2" />
    <path d="M5 13 8 5h8l3 8M7 16.5h.01" />
  </Line>
);
export const LayersIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="m12 3 9 5-9 5-9-5zM3 13l9 5 9-5" />
  </Line>
);
export const HeartIcon = ({ size = 22, filled }: IconProps) => (
  <Line size={size}>
    <path
      d="M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z"
      fill={filled ? "currentColor" : "none"}
    />
  </Line>
);
export const DownloadIcon = ({ size = 22 }: IconProps) => (
  <Line size={size}>
    <path d="M12 4v11M7 10l5 5 5-5M5 20h14" />
  </Line>
);
export const ListIcon = ({ size = 22 }: IconProps) => (
  <Line size={size}>
    <path d="M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01" />
  </Line>
);
export const CheckIcon = ({ size = 22 }: IconProps) => (
  <Line size={size}>
    <path d="m5 12 5 5 9-10" />
  </Line>
);
export const UserPlusIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <circle cx="9" cy="8" r="4" />
    <path d="M2 21a7 7 0 0 1 14 0M19 8v6M16 11h6" />
  </Line>
);
export const UserMinusIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <circle cx="9" cy="8" r="4" />
    <path d="M2 21a7 7 0 0 1 14 0M16 11h6" />
  </Line>
);
export const SignOutIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M10 4H5a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h5M15 8l4 4-4 4M19 12H9" />
  </Line>
);
export const BackIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M19 12H5M11 6l-6 6 6 6" />
  </Line>
);
export const ChatIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M4 5h16v11H9l-5 4z" />
  </Line>
);
export const SendIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M4 12 20 4l-6 16-3-7z" />
  </Line>
);
export const TrashIcon = ({ size = 16 }: IconProps) => (
  <Line size={size}>
    <path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13" />
  </Line>
);
export const Spinner = () => <span class="spinner" aria-hidden="true" />;
export const ImageIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <circle cx="9" cy="10" r="2" />
    <path d="m21 16-5-5-9 9" />
  </Line>
);
export const UploadIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M12 16V4M7 9l5-5 5 5M5 20h14" />
  </Line>
);
export const WaveIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M4 10v4M8 7v10M12 4v16M16 8v8M20 11v2" />
  </Line>
);
export const CursorIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M5 3l14 7-6 2-2 6z" />
  </Line>
);
export const KnobIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M3 12h5M16 12h5" />
    <circle cx="12" cy="12" r="4" />
  </Line>
);
export const UserIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <circle cx="12" cy="8" r="4" />
    <path d="M4 20c1.5-4 4.5-6 8-6s6.5 2 8 6" />
  </Line>
);
export const KeyIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <circle cx="8" cy="15" r="4" />
    <path d="m11 12 9-9M17 6l3 3" />
  </Line>
);
export const MailIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <rect x="3" y="5" width="18" height="14" rx="2" />
    <path d="m3 7 9 6 9-6" />
  </Line>
);
export const MonitorIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <rect x="3" y="4" width="18" height="12" rx="2" />
    <path d="M8 20h8M12 16v4" />
  </Line>
);
export const QrIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <rect x="4" y="4" width="6" height="6" rx="1" />
    <rect x="14" y="4" width="6" height="6" rx="1" />
    <rect x="4" y="14" width="6" height="6" rx="1" />
    <path d="M14 14h2v2M20 14v6h-6M17 17v3" />
  </Line>
);
export const BroadcastIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <circle cx="12" cy="12" r="2" />
    <path d="M7.8 16.2a6 6 0 0 1 0-8.4M16.2 7.8a6 6 0 0 1 0 8.4M4.9 19.1a10 10 0 0 1 0-14.2M19.1 4.9a10 10 0 0 1 0 14.2" />
  </Line>
);
// The chat app's and the scrobbling service's marks, drawn plainly in their colours.
export const DiscordIcon = ({ size = 20, color = "#5865f2" }: IconProps & { color?: string }) => (
  <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
    <path
      fill={color}
      d="M19.5 5.6A16.6 16.6 0 0 0 15.4 4.3l-.5 1a15.4 15.4 0 0 0-5.8 0l-.5-1a16.6 16.6 0 0 0-4.1 1.3C1.9 9.5 1.2 13.3 1.5 17a16.7 16.7 0 0 0 5 2.6l1.1-1.7a10.8 10.8 0 0 1-1.7-.8l.4-.3a11.9 11.9 0 0 0 11.4 0l.4.3-1.7.8 1.1 1.7a16.7 16.7 0 0 0 5-2.6c.4-4.3-.7-8-3-11.4zM8.7 14.7c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2zm6.6 0c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2z"
    />
  </svg>
);
// The search company's mark as a plain open ring with its bar, in the text's colour.
export const GoogleIcon = ({ size = 14 }: IconProps) => (
  <svg
    width={size}
    height={size}
    viewBox="0 0 24 24"
    fill="none"
    stroke="currentColor"
    stroke-width="3"
    stroke-linecap="round"
    aria-hidden="true"
  >
    <path d="M17.7 6.3A8.2 8.2 0 1 0 20.2 12h-7.4" />
  </svg>
);
export const LastfmIcon = ({ size = 20 }: IconProps) => (
  <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
    <circle cx="12" cy="12" r="11" fill="#d51007" />
    <text x="12" y="15.5" text-anchor="middle" font-size="9" font-weight="700" fill="#fff" font-family="sans-serif">
      fm
    </text>
  </svg>
);
export const ObsIcon = ({ size = 20 }: IconProps) => (
  <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
    <circle cx="12" cy="12" r="11" fill="#302e31" stroke="currentColor" stroke-width="1" />
    <circle cx="12" cy="7.5" r="3" fill="#fff" />
    <circle cx="8" cy="14.5" r="3" fill="#c4c2c4" />
    <circle cx="16" cy="14.5" r="3" fill="#9a989a" />
  </svg>
);
export const PauseIcon = ({ size = 22 }: IconProps) => (
  <Line size={size}>
    <path d="M8 5v14M16 5v14" stroke-width="3" />
  </Line>
);
export const PreviousIcon = ({ size = 22 }: IconProps) => (
  <Line size={size}>
    <path d="M18 5v14L8 12z" fill="currentColor" />
    <path d="M6 5v14" />
  </Line>
);
export const NextIcon = ({ size = 22 }: IconProps) => (
  <Line size={size}>
    <path d="M6 5v14l10-7z" fill="currentColor" />
    <path d="M18 5v14" />
  </Line>
);
export const ShuffleIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M3 7h4l10 10h4M3 17h4l3-3M14 10l3-3h4M18 4l3 3-3 3M18 14l3 3-3 3" />
  </Line>
);
export const RepeatIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M4 11V9a3 3 0 0 1 3-3h12M16 3l3 3-3 3M20 13v2a3 3 0 0 1-3 3H5M8 21l-3-3 3-3" />
  </Line>
);
export const PlusIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M12 5v14M5 12h14" />
  </Line>
);
export const MinusIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M5 12h14" />
  </Line>
);
export const VolumeIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M4 9v6h4l5 4V5L8 9z" />
    <path d="M16 9a4 4 0 0 1 0 6M18.5 6.5a7.5 7.5 0 0 1 0 11" />
  </Line>
);
export const LyricsIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <path d="M5 6h14M5 10h14M5 14h9M5 18h6" />
  </Line>
);
export const VersionsIcon = ({ size = 20 }: IconProps) => (
  <Line size={size}>
    <rect x="7" y="7" width="13" height="13" rx="2" />
    <path d="M4 16V5a1 1 0 0 1 1-1h11" />
  </Line>
);
export const OutwardIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M7 17 17 7M9 7h8v8" />
  </Line>
);
export const MusicIcon = ({ size = 40 }: IconProps) => (
  <Line size={size}>
    <path d="M9 18V5l11-2v13" />
    <circle cx="6" cy="18" r="3" />
    <circle cx="17" cy="16" r="3" />
  </Line>
);
export const FilmIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <rect x="3" y="5" width="18" height="14" rx="2" />
    <path d="M3 9h18M3 15h18M8 5v4M16 5v4M8 15v4M16 15v4" />
  </Line>
);
export const DiscIcon = ({ size = 22 }: IconProps) => (
  <Line size={size}>
    <circle cx="12" cy="12" r="9" />
    <circle cx="12" cy="12" r="2.5" />
  </Line>
);
export const ReloadIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M20 11a8 8 0 1 0-2.3 5.7" />
    <path d="M20 4v7h-7" />
  </Line>
);
export const CollapseIcon = ({ size = 18 }: IconProps) => (
  <Line size={size}>
    <path d="M6 9l6 6 6-6" />
  </Line>
);
