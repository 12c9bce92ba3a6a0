// The page's single audio element, kept for the page's life and hidden in the
// document, and the second element that only loads the next stream's head.
let element: HTMLAudioElement | undefined;
let warmer: HTMLAudioElement | undefined;

function hiddenAudio(id: string): HTMLAudioElement {
  const made = document.createElement("audio");
  made.id = id;
  made.hidden = true;
  document.body.append(made);
  return made;
}

export function audio(): HTMLAudioElement {
  element ??= hiddenAudio("player-audio");
  return element;
}

function preloadElement(): HTMLAudioElement {
  if (!warmer) {
    warmer = hiddenAudio("preload-audio");
    warmer.preload = "metadata";
    warmer.muted = true;
  }
  return warmer;
}

// Every source is fetched with CORS and without credentials. Once the equaliser
// has routed the element through an audio graph, a cross-origin source loaded
// without CORS plays silence; every host the player uses answers CORS.
export function crossOriginFor(_source: string): "anonymous" {
  return "anonymous";
}

// The body the current track plays from, and the object URL made for it.
let body: Blob | undefined;
let bodyAddress: string | undefined;

// Sets a new source: a body (played through a fresh object URL) or an address.
// The previous object URL is revoked.
export function setSource(newBody: Blob | undefined, address: string): void {
  if (bodyAddress !== undefined) URL.revokeObjectURL(bodyAddress);
  body = newBody;
  bodyAddress = newBody ? URL.createObjectURL(newBody) : undefined;
  const source = bodyAddress ?? address;
  const target = audio();
  target.crossOrigin = crossOriginFor(source);
  target.src = source;
}

export function playingBody(): Blob | undefined {
  return body;
}

export function hasSource(): boolean {
  return (audio().getAttribute("src") ?? "") !== "";
}

// The hidden element loads the head of a stream; an empty address drops the
// connection it holds.
export function warmStream(address: string): void {
  const target = preloadElement();
  if (address === "") {
    if (!target.hasAttribute("src")) return;
    target.removeAttribute("src");
  } else {
    target.crossOrigin = crossOriginFor(address);
    target.src = address;
  }
  target.load();
}

// Play generation: every play, mix and hand-over to a provider takes a new
// number; an asynchronous step acts only while its number is the newest.
let generation = 0;

export function nextGeneration(): number {
  generation += 1;
  return generation;
}

export function newestGeneration(): number {
  return generation;
}

export function isNewest(taken: number): boolean {
  return taken === generation;
}

// Tests run the engine on a stand-in element.
export function useAudioForTests(main: HTMLAudioElement | undefined, preload?: HTMLAudioElement): void {
  element = main;
  warmer = preload;
  body = undefined;
  bodyAddress = undefined;
  generation = 0;
}
