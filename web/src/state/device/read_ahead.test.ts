import { Buffer, Blob as NodeBlob } from "node:buffer";
import { describe, expect, it } from "vitest";
import { readAhead, readWindowBytes } from "./read_ahead";

const size = 3 * readWindowBytes + 1000;
const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 7 + (i >> 8)) & 0xff);

// The file's reads, counted.
function countedFile() {
  const file = new NodeBlob([bytes]) as unknown as Blob;
  const reads: Array<[number, number]> = [];
  const slice = file.slice.bind(file);
  file.slice = (start?: number, end?: number) => (reads.push([start ?? 0, end ?? size]), slice(start, end));
  return { file, reads };
}

const piece = async (view: Blob, start: number, end: number) =>
  new Uint8Array(await view.slice(start, end).arrayBuffer());

describe("readAhead", () => {
  it.each([
    ["the head", 0, 10],
    ["across a window's edge", readWindowBytes - 5, readWindowBytes + 5],
    ["the tail", size - 128, size],
    ["past the end", size - 3, size + 50],
    ["more than a window", 100, 100 + 2 * readWindowBytes],
    ["nothing", 40, 40],
  ])("gives the file's own bytes: %s", async (_, start, end) => {
    const { file } = countedFile();
    const got = await piece(readAhead(file), start, end);
    const want = bytes.slice(start, end);
    // Compared as bytes: element-wise deep equality of half a megabyte takes
    // seconds on a busy machine.
    expect(got.length).toBe(want.length);
    expect(Buffer.compare(got, want)).toBe(0);
  });

  it("answers many small reads of the head and tail from two reads of the file", async () => {
    const { file, reads } = countedFile();
    const view = readAhead(file);
    for (let at = 0; at < 4000; at += 37) await piece(view, at, at + 12);
    await piece(view, size - 128, size - 10);
    await piece(view, size - 10, size);
    expect(reads).toHaveLength(2);
    expect(view.size).toBe(size);
  });
});
