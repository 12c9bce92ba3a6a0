// The dedicated worker behind fetchOffThread (off_thread.ts): it sends each
// request it is handed and posts back the answer's status, type and text, so
// that encoding a large body and handing it to the network never hold the
// page's main thread.

export interface OffThreadRequest {
  id: number;
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: string;
}

// An error as a message can carry it: the page makes it again from these.
export interface Failure {
  name: string;
  message: string;
}

// The server answered; its body was read, or could not be.
export type Answered =
  | { id: number; status: number; type: string | null; text: string }
  | { id: number; status: number; type: string | null; unread: Failure };

// Or no answer came: the transport's failure.
export type OffThreadAnswer = Answered | { id: number; failed: Failure };

// The request is abandoned: the page has stopped waiting for it.
export interface Cancel {
  cancel: number;
}

// The worker says so once it runs: a page that hears of an error before this
// knows that no request reached it.
export const readyMessage = "ready";

function failureOf(error: unknown): Failure {
  return error instanceof Error
    ? { name: error.name, message: error.message }
    : { name: "Error", message: String(error) };
}

async function answerRequest(
  request: OffThreadRequest,
  signal: AbortSignal,
  send: typeof fetch,
): Promise<OffThreadAnswer> {
  const { id, url, method, headers, body } = request;
  let response: Response;
  try {
    response = await send(url, { method, headers, body, signal });
  } catch (error) {
    return { id, failed: failureOf(error) };
  }
  const type = response.headers.get("Content-Type");
  try {
    return { id, status: response.status, type, text: await response.text() };
  } catch (error) {
    return { id, status: response.status, type, unread: failureOf(error) };
  }
}

export interface WorkerScope {
  onmessage: ((event: MessageEvent<OffThreadRequest | Cancel>) => void) | null;
  postMessage(message: OffThreadAnswer | typeof readyMessage): void;
}

// Answers each request the page hands over, several at a time; an abandoned
// one is stopped and never answered.
export function serveRequests(scope: WorkerScope, send: typeof fetch = fetch): void {
  const running = new Map<number, AbortController>();
  scope.onmessage = async ({ data }) => {
    if ("cancel" in data) {
      running.get(data.cancel)?.abort();
      running.delete(data.cancel);
      return;
    }
    const stop = new AbortController();
    running.set(data.id, stop);
    const answer = await answerRequest(data, stop.signal, send);
    running.delete(data.id);
    if (!stop.signal.aborted) scope.postMessage(answer);
  };
  scope.postMessage(readyMessage);
}

// Only a worker serves; the page's own import (its tests) starts nothing.
if (typeof (globalThis as { WorkerGlobalScope?: unknown }).WorkerGlobalScope === "function") {
  serveRequests(globalThis as unknown as WorkerScope);
}
