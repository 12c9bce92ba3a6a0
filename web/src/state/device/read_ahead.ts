// A file seen through a few large reads: a tag reader asks for many small
// pieces of a file's head and tail, and each read of a file is a round trip to
// the browser's file backend, so the pieces come out of windows read once.
export const readWindowBytes = 256 * 1024;
const windowsKept = 4;

export function readAhead(file: Blob): Blob {
  const windows = new Map<number, Promise<Uint8Array>>();
  const readWindow = (index: number): Promise<Uint8Array> => {
    let window = windows.get(index);
    if (!window) {
      window = file
        .slice(index * readWindowBytes, (index + 1) * readWindowBytes)
        .arrayBuffer()
        .then((bytes) => new Uint8Array(bytes));
      windows.set(index, window);
      if (windows.size > windowsKept) windows.delete(windows.keys().next().value as number);
    }
    return window;
  };
  const read = async (start: number, end: number): Promise<ArrayBuffer> => {
    if (end - start > readWindowBytes) return file.slice(start, end).arrayBuffer();
    const out = new Uint8Array(end - start);
    for (let at = start; at < end;) {
      const index = Math.floor(at / readWindowBytes);
      const window = await readWindow(index);
      const from = at - index * readWindowBytes;
      const count = Math.min(end - at, window.length - from);
      if (count <= 0) break;
      out.set(window.subarray(from, from + count), at - start);
      at += count;
    }
    return out.buffer;
  };
  const view = {
    size: file.size,
    type: file.type,
    slice(start = 0, end = file.size) {
      const from = Math.max(0, Math.min(start, file.size));
      const to = Math.max(from, Math.min(end, file.size));
      return { size: to - from, arrayBuffer: () => read(from, to) };
    },
  };
  return view as unknown as Blob;
}
