import { useEffect, useLayoutEffect, useReducer } from "preact/hooks";
import { stateVersion, subscribeSearch, subscribeState } from "../state/core/ui_state";

// Renders the calling component again after every change of the interface state.
export function useUiVersion(): number {
  const [, rerender] = useReducer((n: number, _: number) => n + 1, 0);
  useEffect(() => subscribeState(() => rerender(0)), []);
  return stateVersion();
}

// Renders the calling component again after a change of the search alone too;
// subscribed as it is put in the page, so a key typed at once is not missed.
export function useSearchVersion(): number {
  const [, rerender] = useReducer((n: number, _: number) => n + 1, 0);
  useLayoutEffect(() => subscribeSearch(() => rerender(0)), []);
  return stateVersion();
}
