import { showToast } from "./ui_state";

// Open dialogs' inputs: nothing else refers to a detached input, and one
// collected while its dialog is open would never report the choice.
const openInputs = new Set<HTMLInputElement>();

// The system's file dialog on a detached input; `chosen` gets the files, or
// none when the user cancels.
function openChooser(accept: string, multiple: boolean, chosen: (files: File[]) => void): void {
  const input = document.createElement("input");
  input.type = "file";
  input.accept = accept;
  input.multiple = multiple;
  const answer = (files: File[]) => {
    if (!openInputs.delete(input)) return;
    chosen(files);
  };
  input.addEventListener("change", () => answer([...(input.files ?? [])]));
  input.addEventListener("cancel", () => answer([]));
  openInputs.add(input);
  input.click();
}

// The interface's file picker: the handler gets the chosen files, and its
// failure is a toast.
export function pickFiles(accept: string, handler: (files: File[]) => unknown, multiple = false): void {
  openChooser(accept, multiple, (files) => {
    if (files.length === 0) return;
    (async () => handler(files))().catch(showToast);
  });
}

// One file; null when the user cancels.
export function pickFile(accept: string): Promise<File | null> {
  return new Promise((done) => openChooser(accept, false, (files) => done(files[0] ?? null)));
}

// A file's name without its last extension; a name without "." is its own base name.
export function baseName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot < 0 ? fileName : fileName.slice(0, dot);
}

// "Performer - Title" names: the base name split at each " - " into the first
// piece and the rest joined again (undefined when the name has no " - ").
export function nameParts(fileName: string): { first: string; rest: string | undefined } {
  const [first, ...rest] = baseName(fileName).split(" - ");
  return { first, rest: rest.length > 0 ? rest.join(" - ") : undefined };
}

export function readDataURL(file: Blob): Promise<string> {
  return new Promise((done, fail) => {
    const reader = new FileReader();
    reader.onload = () => done(String(reader.result));
    reader.onerror = () => fail(reader.error ?? new Error("Не удалось прочитать файл"));
    reader.readAsDataURL(file);
  });
}
