import { describe, expect, it } from "vitest";
import { parseLrc, readLyricsDoc } from "./lrc";

const timesAndTexts = (text: string) => parseLrc(text, "S").lines.map((l) => [l.time, l.text]);

describe("parseLrc", () => {
  it.each([
    ["a line holding only a stamp is dropped", "[00:01.00]\n[00:02.00]Два", [[2, "Два"]]],
    [
      "two stamps and one text give two lines",
      "[00:03.00][00:01.00]Припев",
      [
        [1, "Припев"],
        [3, "Припев"],
      ],
    ],
    ["a fraction after a colon is decimal", "[01:02:50]Строка", [[62.5, "Строка"]]],
    [
      "a fraction after a point",
      "[00:01.5]A\n[00:01.25]B",
      [
        [1.25, "B"],
        [1.5, "A"],
      ],
    ],
    [
      "equal times keep their order",
      "[00:02.00]B\n[00:01.00]A\n[00:02.00]C",
      [
        [1, "A"],
        [2, "B"],
        [2, "C"],
      ],
    ],
    ["a positive offset makes lines later", "[offset:+500]\n[00:01.00]A", [[1.5, "A"]]],
    ["the tag in capitals, negative", "[OFFSET:-250]\n[00:01.00]A", [[0.75, "A"]]],
    ["the first offset tag counts", "[offset:1000]\n[00:01.00]A\n[offset:+3000]", [[2, "A"]]],
    ["an offset that is no number is none", "[offset:abc]\n[00:01.00]A", [[1, "A"]]],
    [
      "carriage returns before line feeds go",
      "[00:01.00]A\r\n[00:02.00]B\r\n",
      [
        [1, "A"],
        [2, "B"],
      ],
    ],
    ["a stamp anywhere in the line counts", "A [00:04.00] B", [[4, "A  B"]]],
  ])("%s", (_, text, lines) => {
    const doc = parseLrc(text, "S");
    expect(doc.timed).toBe(true);
    expect(timesAndTexts(text)).toEqual(lines);
  });

  it("keeps word stamps with their untrimmed words, shared by every stamp of the line", () => {
    const doc = parseLrc("[offset:+500]\n[00:01.00][00:05.00]<00:01.00>Вторая <00:02.00> строка  ", "Мой файл");
    expect(doc.source).toBe("Мой файл");
    expect(doc.lines.map((l) => [l.time, l.text])).toEqual([
      [1.5, "Вторая  строка"],
      [5.5, "Вторая  строка"],
    ]);
    expect(doc.lines[0].words).toEqual([
      { time: 1.5, text: "Вторая " },
      { time: 2.5, text: " строка  " },
    ]);
    expect(doc.lines[1].words).toBe(doc.lines[0].words);
    expect(parseLrc("[00:01.00]Без слов", "S").lines[0].words).toEqual([]);
  });

  it("falls back to the untimed lines as written, without whole-line tags", () => {
    const doc = parseLrc(
      "[ar:Исполнитель]\r\n[ti:Песня]\n[length: 03:12]\n\n  Первая строка \r\n   \n[not a tag\nВторая [x]\n[00:01.00]",
      "Теги файла",
    );
    expect(doc).toEqual({
      source: "Теги файла",
      timed: false,
      lines: [
        { time: 0, text: "  Первая строка " },
        { time: 0, text: "[not a tag" },
        { time: 0, text: "Вторая [x]" },
      ],
    });
  });

  it.each(["", "\n\n", "[", "<00:01.00>", "[00:01.00", "[99999999999999999999:00]x", "]][[::<>", "\u0000\uffff"])(
    "never fails on %j",
    (text) => {
      const doc = parseLrc(text, "S");
      expect(doc.source).toBe("S");
      expect(doc.lines.every((l) => typeof l.text === "string" && typeof l.time === "number")).toBe(true);
    },
  );
});

describe("readLyricsDoc", () => {
  it.each([
    [null, false],
    ["text", false],
    [{ source: "S", timed: true }, false],
    [{ source: "S", timed: "yes", lines: [] }, false],
    [{ source: "S", timed: true, lines: [{ time: "1", text: "A" }] }, false],
    [{ source: "S", timed: true, lines: [{ time: 1, text: "A", words: [{ time: 1 }] }] }, false],
    [{ source: "S", timed: true, lines: [{ time: 1, text: "A", words: [{ time: 1, text: "A" }] }] }, true],
    [{ source: "S", timed: false, lines: [] }, true],
  ])("%j reads as a doc: %s", (value, ok) => {
    expect(readLyricsDoc(value) !== undefined).toBe(ok);
  });
});
