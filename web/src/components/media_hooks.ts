import { useEffect, useState } from "preact/hooks";
import { audio } from "../player/audio";

const reducedMotionQuery = "(prefers-reduced-motion: reduce)";

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia(reducedMotionQuery).matches;
}

// Follows the system's reduced-motion choice.
export function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(prefersReducedMotion);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const query = matchMedia(reducedMotionQuery);
    const follow = () => setReduced(query.matches);
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, []);
  return reduced;
}

interface AudioClock {
  position: number;
  // The element's duration when it is a finite number, else NaN.
  elementDuration: number;
}

function readClock(): AudioClock {
  const element = audio();
  return { position: element.currentTime, elementDuration: Number.isFinite(element.duration) ? element.duration : NaN };
}

// The element's position and duration, kept by the view that shows them; the
// rest of the player follows the state's change notifications.
export function useAudioClock(): AudioClock {
  const [clock, setClock] = useState(readClock);
  useEffect(() => {
    const element = audio();
    const update = () => setClock(readClock());
    const kinds = ["timeupdate", "durationchange", "seeked", "emptied", "loadedmetadata"];
    for (const kind of kinds) element.addEventListener(kind, update);
    return () => {
      for (const kind of kinds) element.removeEventListener(kind, update);
    };
  }, []);
  return clock;
}
