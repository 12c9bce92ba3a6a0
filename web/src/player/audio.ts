// The page's single audio element, made on first use.
let element: HTMLAudioElement | undefined;

export function audio(): HTMLAudioElement {
  element ??= new Audio();
  return element;
}
