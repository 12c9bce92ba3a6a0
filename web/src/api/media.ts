// Media files the page reads itself: whole audio bodies for the offline cache
// and the preload slot, and the type of an animated cover.
export const mediaHeadTimeoutMillis = 15_000;

// The body, or nothing when the answer is not a success.
export async function downloadBody(url: string, signal?: AbortSignal): Promise<Blob | undefined> {
  const response = await fetch(url, { signal });
  return response.ok ? response.blob() : undefined;
}

export async function headContentType(url: string): Promise<string> {
  const response = await fetch(url, { method: "HEAD", signal: AbortSignal.timeout(mediaHeadTimeoutMillis) });
  if (!response.ok) throw new Error(String(response.status));
  return response.headers.get("Content-Type") ?? "";
}
