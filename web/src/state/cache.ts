import { state } from "./ui_state";

const localPrefix = "local:";

// The offline cache's size: the sum of the index's entries.
export function usedCacheBytes(): number {
  return Object.values(state.cached).reduce((sum, bytes) => sum + bytes, 0);
}

// The part of it that copies of imported device files take.
export function localCopyBytes(): number {
  return Object.entries(state.cached).reduce((sum, [id, bytes]) => (id.startsWith(localPrefix) ? sum + bytes : sum), 0);
}

// Megabytes with one decimal, as the storage page shows them.
export function megabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}
