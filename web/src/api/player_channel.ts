// The broadcast channel between the main window's page and the overlay's: the
// main page sends what plays, the overlay its button presses and its greeting.
export const playerChannelName = "vellomar-player";

export interface PlayerChannel {
  post(message: unknown): void;
  close(): void;
}

// One end of the channel; a message reaches the other pages, not this end.
export function openPlayerChannel(onMessage: (data: unknown) => void): PlayerChannel {
  if (typeof BroadcastChannel === "undefined") return { post() {}, close() {} };
  const channel = new BroadcastChannel(playerChannelName);
  channel.onmessage = (event: MessageEvent) => onMessage(event.data);
  return {
    post: (message) => channel.postMessage(message),
    close: () => channel.close(),
  };
}
