import { apiRequest } from "./requests";
import { notifyChange, state } from "./ui_state";

export const socialRefreshMillis = 5000;
export const socialPages = ["profile", "chat", "settings", "library"];

// Lists the server never filled arrive as null; readers get empty lists.
export function normaliseFeed(feed: unknown): Record<string, unknown> {
  if (typeof feed !== "object" || feed === null || Array.isArray(feed)) return {};
  return Object.fromEntries(Object.entries(feed).map(([key, value]) => [key, value === null ? [] : value]));
}

export async function readSocial(): Promise<void> {
  const feed = await apiRequest("social");
  state.social = normaliseFeed(feed);
  notifyChange();
}
