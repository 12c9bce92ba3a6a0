import { sendApiRequest, type Method } from "../../api/client";
import { state } from "./ui_state";

// The account API as the signed-in user: the session's token goes along when there is one.
export function apiRequest<T = unknown>(
  path: string,
  body?: unknown,
  method?: Method,
  signal?: AbortSignal,
): Promise<T> {
  return sendApiRequest<T>(state.token, path, body, method, signal);
}
