import { beforeEach, describe, expect, it } from "vitest";
import { fakeServer, json, plain, resetPage, type Answer, type SentRequest } from "../../test_support";
import { setConfirmForTests } from "./library";
import {
  removeShared,
  sharedFilter,
  sharedSummary,
  sharedUploadLimitBytes,
  uploadNames,
  uploadShared,
  uploadSharedFiles,
} from "./shared_catalog";
import { setReadNameTags } from "../core/bindings";
import { readNameTags, useTagReaderForTests } from "../device/tags";
import type { PlayableTrack } from "../core/types";
import { state, subscribeState } from "../core/ui_state";

const token = "d".repeat(48);
const listPath = "GET catalog?shared=list";

// A file whose size is what the test says, without holding that many bytes.
function sizedFile(name: string, size: number): File {
  const file = new File(["fLaC"], name);
  Object.defineProperty(file, "size", { value: size });
  return file;
}

const uploads = (sent: SentRequest[]) => sent.filter((r) => r.method === "POST");

beforeEach(() => {
  resetPage();
  setConfirmForTests(() => true);
  setReadNameTags(readNameTags);
  useTagReaderForTests(() => Promise.reject(new Error("no tags")));
  Object.assign(state, { name: "owner.name", storageID: "owner-key", token, shared: true, sharedOwner: true });
});

describe("upload names", () => {
  it.each([
    ["A - B - C.flac", {}, "B - C", "A", ""],
    ["Second Band - Tone Two.wav", {}, "Tone Two", "Second Band", ""],
    ["Lonely.mp3", {}, "Lonely", "owner.name", ""],
    ["no extension", {}, "no extension", "owner.name", ""],
    ["Band - Song.live.ogg", {}, "Song.live", "Band", ""],
    ["A-B.opus", {}, "A-B", "owner.name", ""],
    [
      "Band - Song.flac",
      { title: "Tagged", artist: "Tag Band", album: "Tag Album" },
      "Tagged",
      "Tag Band",
      "Tag Album",
    ],
    ["Band - Song.flac", { title: "", artist: "", album: "" }, "Song", "Band", ""],
    ["Lonely.mp3", { artist: "Tag Band" }, "Lonely", "Tag Band", ""],
  ])("%j with tags %j: title %j, performer %j, album %j", (name, tags, title, artist, album) => {
    expect(uploadNames(name, tags, "owner.name")).toEqual({ title, artist, album });
  });
});

describe("uploadShared", () => {
  it("sends the file itself with its names in the query and the bearer token", async () => {
    const { sent } = fakeServer({ "POST catalog?shared=upload&title=Tone+Two&artist=Second+Band&album=": json({}) });
    const file = new File(["RIFF audio"], "Second Band - Tone Two.wav");
    await uploadShared(file);
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe("http://127.0.0.1:47681/catalog?shared=upload&title=Tone+Two&artist=Second+Band&album=");
    expect(sent[0].headers).toEqual({ Authorization: "Bearer " + token });
    expect(sent[0].body).toBe(file);
  });

  it("names the upload by the file's tags when it has them, pictures skipped", async () => {
    const asked: boolean[] = [];
    useTagReaderForTests(async (_file, skipCovers) => {
      asked.push(skipCovers);
      return { common: { title: " Tagged Title ", artist: "Tagged Band", album: "Tagged Album" }, format: {} };
    });
    const { sent } = fakeServer({
      "POST catalog?shared=upload&title=Tagged+Title&artist=Tagged+Band&album=Tagged+Album": json({}),
    });
    await uploadShared(new File(["fLaC"], "Name Band - Name Title.flac"));
    expect(sent).toHaveLength(1);
    expect(asked).toEqual([true]);
  });

  it("sends exactly 90 MiB and refuses one byte more before any request", async () => {
    const { sent } = fakeServer({ "POST catalog?shared=upload&title=Big&artist=owner.name&album=": json({}) });
    expect(sharedUploadLimitBytes).toBe(94_371_840);
    await uploadShared(sizedFile("Big.flac", 94_371_840));
    expect(uploads(sent)).toHaveLength(1);
    await expect(uploadShared(sizedFile("Big.flac", 94_371_841))).rejects.toThrow("Файл больше 90 МБ");
    expect(uploads(sent)).toHaveLength(1);
  });

  it.each<[string, Answer, string]>([
    [
      "a plain refusal, whole and trimmed",
      plain("  Дождитесь обработки предыдущей записи  ", 429),
      "Дождитесь обработки предыдущей записи",
    ],
    [
      "a long plain refusal, not cut",
      plain("Файл FLAC повреждён или недоступен. " + "x".repeat(300), 422),
      "Файл FLAC повреждён или недоступен. " + "x".repeat(300),
    ],
    ["an HTML page", { status: 502, type: "text/html", body: "<h1>Bad gateway</h1>" }, "Ошибка загрузки"],
    ["an empty plain body", { status: 500, type: "text/plain", body: "\n" }, "Ошибка загрузки"],
  ])("shows %s", async (_, answer, text) => {
    fakeServer({ "POST catalog?shared=upload&title=Song&artist=Band&album=": answer });
    await expect(uploadShared(new File(["x"], "Band - Song.mp3"))).rejects.toThrow(text);
  });

  it("shows a transport failure as the upload's own text", async () => {
    fakeServer({});
    await expect(uploadShared(new File(["x"], "Band - Song.mp3"))).rejects.toThrow("Ошибка загрузки");
  });
});

describe("uploadSharedFiles", () => {
  it("uploads one after another with its progress, goes on after a refusal, refreshes and tells the last failure", async () => {
    const progress: string[] = [];
    subscribeState(() => {
      if (progress.at(-1) !== state.uploadProgress) progress.push(state.uploadProgress);
    });
    const { sent } = fakeServer({
      "POST catalog?shared=upload&title=One&artist=A&album=": json({}),
      "POST catalog?shared=upload&title=Two&artist=A&album=": plain("Дождитесь обработки предыдущей записи", 429),
      "POST catalog?shared=upload&title=Three&artist=A&album=": plain("Файл FLAC повреждён или недоступен", 422),
      [listPath]: json({ owner: true, tracks: [] }),
    });
    const files = ["A - One.mp3", "A - Two.mp3", "Huge.flac", "A - Three.flac"].map((name) =>
      name === "Huge.flac" ? sizedFile(name, 94_371_841) : new File(["x"], name),
    );
    await uploadSharedFiles(files);
    expect(progress).toEqual([
      "1 / 4 · A - One.mp3",
      "2 / 4 · A - Two.mp3",
      "3 / 4 · Huge.flac",
      "4 / 4 · A - Three.flac",
      "",
    ]);
    expect(sent.map((r) => r.method + " " + r.url.replace("http://127.0.0.1:47681/", ""))).toEqual([
      "POST catalog?shared=upload&title=One&artist=A&album=",
      "POST catalog?shared=upload&title=Two&artist=A&album=",
      "POST catalog?shared=upload&title=Three&artist=A&album=",
      "GET catalog?shared=list",
    ]);
    expect(state.message).toBe("Не загружено · 3 · A - Three.flac · Файл FLAC повреждён или недоступен");
  });

  it("says the catalogue was updated when every file went", async () => {
    fakeServer({
      "POST catalog?shared=upload&title=One&artist=A&album=": json({}),
      [listPath]: json({
        owner: true,
        tracks: [{ ID: "vl:" + "a".repeat(24), Title: "One", Artist: "A", Album: "", Format: "MP3" }],
      }),
    });
    await uploadSharedFiles([new File(["x"], "A - One.mp3")]);
    expect(state.message).toBe("Каталог обновлён");
    expect(state.sharedTracks.map((t) => t.Title)).toEqual(["One"]);
    expect(state.uploadProgress).toBe("");
  });

  it("still tells how the batch went when the closing refresh fails, and empties the progress", async () => {
    fakeServer({
      "POST catalog?shared=upload&title=One&artist=A&album=": plain("Ошибка загрузки. Лимит файла 90 МБ", 413),
      [listPath]: plain("Войдите в аккаунт", 401),
    });
    await uploadSharedFiles([new File(["x"], "A - One.mp3")]);
    expect(state.message).toBe("Не загружено · 1 · A - One.mp3 · Ошибка загрузки. Лимит файла 90 МБ");
    expect(state.uploadProgress).toBe("");
  });

  it("does nothing for no files or while a batch runs", async () => {
    const { sent } = fakeServer({});
    await uploadSharedFiles([]);
    state.uploadProgress = "1 / 2 · A - One.mp3";
    await uploadSharedFiles([new File(["x"], "A - Two.mp3")]);
    expect(sent).toEqual([]);
    expect(state.uploadProgress).toBe("1 / 2 · A - One.mp3");
  });
});

describe("removeShared", () => {
  const entry: PlayableTrack = {
    ID: "vl:" + "b".repeat(24),
    Title: "Tone Two",
    Artist: "Second Band",
    Album: "",
    Shared: true,
  };

  it("asks with performer and title, deletes, then refreshes the list", async () => {
    const questions: string[] = [];
    setConfirmForTests((q) => (questions.push(q), true));
    const { sent } = fakeServer({
      [`DELETE catalog?shared=remove&id=vl%3A${"b".repeat(24)}`]: json(true),
      [listPath]: json({ owner: true, tracks: null }),
    });
    state.sharedTracks = [entry];
    await removeShared(entry);
    expect(questions).toEqual([
      "Убрать запись из общего каталога? Скачанные копии останутся на устройствах.\nSecond Band — Tone Two",
    ]);
    expect(sent.map((r) => [r.method, r.url.replace("http://127.0.0.1:47681/", ""), r.headers.Authorization])).toEqual([
      ["DELETE", `catalog?shared=remove&id=vl%3A${"b".repeat(24)}`, "Bearer " + token],
      ["GET", "catalog?shared=list", "Bearer " + token],
    ]);
    expect(state.sharedTracks).toEqual([]);
  });

  it("sends nothing when the question is declined, and does not refresh after a refusal", async () => {
    setConfirmForTests(() => false);
    const { sent } = fakeServer({
      [`DELETE catalog?shared=remove&id=vl%3A${"b".repeat(24)}`]: plain("Нет доступа", 403),
    });
    await removeShared(entry);
    expect(sent).toEqual([]);
    setConfirmForTests(() => true);
    await expect(removeShared(entry)).rejects.toThrow("Нет доступа");
    expect(sent.map((r) => r.method)).toEqual(["DELETE"]);
  });
});

describe("the list's head and filter", () => {
  const t = (Title: string, Artist: string, Album: string, Format: string, duration?: number): PlayableTrack => ({
    ID: "vl:" + Title,
    Title,
    Artist,
    Album,
    Format,
    duration,
    Shared: true,
  });
  const list = [
    t("Tidal Lines", "Lumen Harbor", "Sea", "FLAC", 200),
    t("Paper Lanterns", "Mira Sol", "", "MP3", 100),
    t("Static Bloom", "Velvet Static", "Noise", "FLAC"),
  ];

  it("counts entries, whole minutes and FLAC entries", () => {
    expect(sharedSummary(list)).toBe("Записей · 3\u3000 5 мин\u3000 2 FLAC");
    expect(sharedSummary([])).toBe("Записей · 0\u3000 0 мин\u3000 0 FLAC");
  });

  it.each([
    ["", false, ["Tidal Lines", "Paper Lanterns", "Static Bloom"]],
    ["", true, ["Tidal Lines", "Static Bloom"]],
    ["  MIRA  sol ", false, ["Paper Lanterns"]],
    ["harbor tidal", false, ["Tidal Lines"]],
    ["lumen tidal", false, []],
    ["harbor tidal lines sea", false, ["Tidal Lines"]],
    ["static", true, ["Static Bloom"]],
    ["lanterns", true, []],
  ])("the text %j with FLAC only %s shows %j", (text, flacOnly, titles) => {
    expect(sharedFilter(list, text, flacOnly).map((x) => x.Title)).toEqual(titles);
  });
});
