import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { tr } from "../state/core/i18n";
import { localProfileMedia, profileMediaSource } from "../state/account/profile";
import { initialOf, isVideoID, type Slot } from "../state/account/profile_card";
import type { Frame, Profile } from "../state/core/types";
import "../styles/profile.css";

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

// The device's copy of a "local:" medium as a temporary address, read once per
// ID and released when the ID changes or the crop goes.
function useLocalMedia(id: string): string {
  const [url, setURL] = useState("");
  useEffect(() => {
    setURL("");
    if (!id.startsWith("local:")) return;
    let made = "";
    let gone = false;
    localProfileMedia(id)
      .then((blob) => {
        if (gone || !blob) return;
        made = URL.createObjectURL(blob);
        setURL(made);
      })
      .catch(() => {});
    return () => {
      gone = true;
      if (made) URL.revokeObjectURL(made);
    };
  }, [id]);
  return url;
}

// The picture or video of one crop. Only the user's own card reads the device's
// copies: another user's card naming a "local:" ID shows nothing there.
function FrameMedia({ frame, picked, own }: { frame: Frame; picked?: string; own: boolean }) {
  const local = useLocalMedia(own && !picked ? frame.ID : "");
  const source = picked || local || profileMediaSource(frame.ID);
  if (!source) return null;
  const place = `${frame.X}% ${frame.Y}%`;
  const style: JSX.CSSProperties = { objectPosition: place, transformOrigin: place, transform: `scale(${frame.Zoom})` };
  if (isVideoID(frame.ID)) {
    return <video class="media" src={source} muted loop playsInline autoPlay={!reducedMotion()} style={style} />;
  }
  return <img class="media" src={source} alt="" draggable={false} width={512} height={512} style={style} />;
}

interface CardEditing {
  picked: Partial<Record<Slot, string>>;
  current: Slot;
  onPress: (slot: Slot, event: PointerEvent) => void;
}

function Crop(props: {
  slot: Slot;
  frame: Frame;
  own: boolean;
  editing?: CardEditing;
  children?: JSX.Element | false | null;
}) {
  const { slot, frame, editing } = props;
  const current = editing?.current === slot;
  return (
    <div
      class={"crop " + slot + (current ? " current" : "")}
      data-slot={slot}
      onPointerDown={editing ? (event) => editing.onPress(slot, event as PointerEvent) : undefined}
    >
      <FrameMedia frame={frame} picked={editing?.picked[slot]} own={props.own} />
      {props.children}
      {current && (
        <span class="move" aria-hidden="true">
          ✥
        </span>
      )}
    </div>
  );
}

// A profile card: colours and sizes reach the page only through the style object.
export function ProfileCard(props: {
  profile: Profile;
  name: string;
  own: boolean;
  onEdit?: () => void;
  editing?: CardEditing;
}) {
  const { profile: p, name, editing, own } = props;
  const hasBanner = p.Header.ID !== "" || editing !== undefined;
  const style: JSX.CSSProperties = {
    "--tone": p.Accent,
    "--size": p.Size + "px",
    "--shade": String(p.Shade / 100),
    background: p.Background,
    borderRadius: p.Radius + "px",
  };
  const classes = [
    "identity",
    "align" + p.Align,
    "shape" + p.Shape,
    hasBanner ? "withBanner" : "",
    editing ? "editing" : "",
    editing?.current === "Artwork" ? "artworkCurrent" : "",
  ];
  return (
    <article class={classes.filter(Boolean).join(" ")} style={style}>
      <Crop slot="Artwork" frame={p.Artwork} own={own} editing={editing} />
      {hasBanner && <Crop slot="Header" frame={p.Header} own={own} editing={editing} />}
      <div class="person">
        <Crop slot="Avatar" frame={p.Avatar} own={own} editing={editing}>
          {p.Avatar.ID === "" && <span class="initial">{initialOf(p.Display || name)}</span>}
        </Crop>
        <div class="names">
          <h2 class="title">{p.Display || "@" + name}</h2>
          {p.Display && <small class="handle">{"@" + name}</small>}
          {p.Status && <p class="status">{p.Status}</p>}
          {props.onEdit && (
            <button type="button" class="edit" onClick={props.onEdit}>
              {tr("Изменить профиль", "Edit profile")}
            </button>
          )}
        </div>
      </div>
      {p.Bio && <p class="bio">{p.Bio}</p>}
    </article>
  );
}

// The avatar alone, as the tab bar shows it.
export function AvatarFace({ profile, name, own }: { profile: Profile; name: string; own: boolean }) {
  if (profile.Avatar.ID === "") return <span>{initialOf(profile.Display || name)}</span>;
  return (
    <span class="face">
      <FrameMedia frame={profile.Avatar} own={own} />
    </span>
  );
}
