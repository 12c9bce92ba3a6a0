import { subscribeEvent } from "../../api/host";
import { settleBeforeEnd } from "../library/library";

// Before the client ends (the tray's exit, a close that quits, the session's
// end, an update) the shell tells the page and waits, a while at most, for what
// the page still holds back to be written.
export function listenForQuit(): () => void {
  return subscribeEvent("quit", () => settleBeforeEnd());
}
