import { useEffect, useRef, useState } from "preact/hooks";
import { IconButton } from "../components/icon_button";
import { CloseIcon, NextIcon, PauseIcon, PlayIcon } from "../components/icons";
import {
  cardLook,
  followMainPage,
  type CardLink,
  type CardMessage,
  type OverlayState,
} from "../state/shell/overlay_card";
import "../styles/overlay.css";

// The overlay window's card: what the main page last sent, and three buttons
// that the main page acts on. The card and its text move the window.
export function OverlayCard() {
  const [card, setCard] = useState<OverlayState | null>(null);
  const link = useRef<CardLink | null>(null);
  useEffect(() => {
    const following = followMainPage(setCard);
    link.current = following;
    return () => following.stop();
  }, []);
  const look = cardLook(card);
  const send = (message: CardMessage) => link.current?.send(message);
  return (
    <div
      class={"floating mode" + look.mode}
      style={{ opacity: look.opacity, borderRadius: look.radius + "px" }}
      data-drag-region
    >
      {card?.art ? <img class="cover" src={card.art} width={40} height={40} alt="" draggable={false} /> : null}
      <div class="text" data-drag-region>
        <b>{card?.title || "Vellomar"}</b>
        <span>{card?.artist ?? ""}</span>
      </div>
      <div class="buttons">
        <IconButton label="Играть" onClick={() => send("pause")}>
          {card?.playing ? <PauseIcon size={18} /> : <PlayIcon size={18} filled />}
        </IconButton>
        <IconButton label="Дальше" onClick={() => send("skip")}>
          <NextIcon size={18} />
        </IconButton>
        <IconButton label="Закрыть" onClick={() => send("close")}>
          <CloseIcon size={16} />
        </IconButton>
      </div>
    </div>
  );
}
