import { useEffect, useReducer } from "preact/hooks";
import { stateVersion, subscribeState } from "../state/core/ui_state";

// Renders the calling component again after every change of the interface state.
export function useUiVersion(): number {
  const [, rerender] = useReducer((n: number, _: number) => n + 1, 0);
  useEffect(() => subscribeState(() => rerender(0)), []);
  return stateVersion();
}
