// Media files the page reads itself: whole audio bodies for the offline cache
// and the preload slot, the catalogue's lyrics files, and the type of an animated cover.
const mediaHeadTimeoutMillis = 15_000;

// The body, or nothing when the answer is not a success.
export async function downloadBody(url: string, signal?: AbortSignal): Promise<Blob | undefined> {
  const response = await fetch(url, { signal });
  return response.ok ? response.blob() : undefined;
}

// A text file asked anew each time (the browser may only revalidate its copy);
// nothing when the answer is not a success.
export async function downloadFreshText(url: string, signal?: AbortSignal): Promise<string | undefined> {
  const response = await fetch(url, { signal, cache: "no-cache" });
  return response.ok ? response.text() : undefined;
}

export async function headContentType(url: string): Promise<string> {
  const response = await fetch(url, { method: "HEAD", signal: AbortSignal.timeout(mediaHeadTimeoutMillis) });
  if (!response.ok) throw new Error(String(response.status));
  return response.headers.get("Content-Type") ?? "";
}
