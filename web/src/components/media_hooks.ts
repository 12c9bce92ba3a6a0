import { useEffect, useState } from "preact/hooks";
import { audio } from "../player/audio";
import { followPageSeen, pageSeen } from "../state/shell/visibility";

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

function readDuration(): number {
  const duration = audio().duration;
  return Number.isFinite(duration) ? duration : NaN;
}

// The element's duration when it is a finite number, else NaN. It follows the
// duration's changes only, so a view that needs no position is not drawn
// again at every tick of the clock.
export function useElementDuration(): number {
  // -1 stands for NaN, which would never compare equal to itself.
  const read = () => {
    const duration = readDuration();
    return Number.isNaN(duration) ? -1 : duration;
  };
  const [duration, setDuration] = useState(read);
  useEffect(() => {
    const element = audio();
    const update = () => setDuration(read());
    const kinds = ["durationchange", "emptied", "loadedmetadata"];
    for (const kind of kinds) element.addEventListener(kind, update);
    return () => {
      for (const kind of kinds) element.removeEventListener(kind, update);
    };
  }, []);
  return duration === -1 ? NaN : duration;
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
// rest of the player follows the state's change notifications. While nobody
// sees the page the view is not drawn again: it catches up when seen. With
// `wholeSeconds` the clock moves on only when the whole second changes: each
// drawing of the page costs alike, however small the change.
export function useAudioClock(wholeSeconds = false): AudioClock {
  const [clock, setClock] = useState(readClock);
  useEffect(() => {
    const element = audio();
    const update = (event?: Event) => {
      if (!pageSeen()) return;
      const next = readClock();
      setClock((old) =>
        wholeSeconds &&
        event?.type === "timeupdate" &&
        Math.floor(old.position) === Math.floor(next.position) &&
        Object.is(old.elementDuration, next.elementDuration)
          ? old
          : next,
      );
    };
    const kinds = ["timeupdate", "durationchange", "seeked", "emptied", "loadedmetadata"];
    for (const kind of kinds) element.addEventListener(kind, update);
    const unfollow = followPageSeen(update);
    return () => {
      for (const kind of kinds) element.removeEventListener(kind, update);
      unfollow();
    };
  }, []);
  return clock;
}
