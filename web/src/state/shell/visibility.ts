import { subscribeEvent } from "../../api/host";

// Whether anybody can see the page. The web engine hides the document for some
// of the ways a window leaves the screen and not for others (covered by other
// windows, on another workspace), so the shell tells of its window itself.
let windowVisible = true;
const followers = new Set<() => void>();

// On the root element while nobody sees the page: its CSS animations wait.
export const unseenClass = "unseen";

export function pageSeen(): boolean {
  return windowVisible && !(typeof document !== "undefined" && document.hidden);
}

function changed(): void {
  document.documentElement.classList.toggle(unseenClass, !pageSeen());
  for (const follow of [...followers]) follow();
}

// Calls `follow` whenever pageSeen() may have changed; gives the stop.
export function followPageSeen(follow: () => void): () => void {
  followers.add(follow);
  return () => followers.delete(follow);
}

export function listenWindowVisibility(): () => void {
  const stop = subscribeEvent("window-visible", (payload) => {
    windowVisible = payload !== false;
    changed();
  });
  document.addEventListener("visibilitychange", changed);
  changed();
  return () => {
    stop();
    document.removeEventListener("visibilitychange", changed);
    windowVisible = true;
    changed();
  };
}
