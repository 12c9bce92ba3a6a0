import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useUiVersion } from "../components/ui_version";
import { loadSharedList } from "../state/library/catalog";
import { notifyChange, state } from "../state/core/ui_state";
import { fakeServer, json, plain, resetPage, type Answer } from "../test_support";
import { SharedCatalogPage } from "./shared_catalog";

function Live() {
  useUiVersion();
  return <SharedCatalogPage />;
}

const entry = (n: number, Format: string, Title = "Song " + n) => ({
  ID: "vl:" + String(n).repeat(24),
  Title,
  Artist: "Band",
  Album: "",
  Format,
  SampleRate: Format === "FLAC" ? 44100 : 0,
  Bits: Format === "FLAC" ? 16 : 0,
  duration: 90,
});

let root: HTMLElement;
beforeEach(() => {
  resetPage();
  root = document.createElement("div");
  document.body.replaceChildren(root);
  Object.assign(state, { name: "owner", storageID: "owner-key", token: "e".repeat(48), shared: true });
});
afterEach(() => render(null, root));

const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));
const show = async () => {
  await act(async () => render(<Live />, root));
  await settle();
};
const buttons = () => [...root.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? b.textContent);
const button = (name: string) =>
  [...root.querySelectorAll("button")].find(
    (b) => (b.getAttribute("aria-label") ?? b.textContent) === name,
  ) as HTMLButtonElement;
const rowTitles = () => [...root.querySelectorAll(".track.row .trackTitle b")].map((b) => b.textContent);

describe("the shared catalogue page", () => {
  it("refreshes when it opens, even with a fresh list, with the refresh button busy meanwhile", async () => {
    let release!: (answer: Answer) => void;
    const { sent } = fakeServer({
      "GET catalog?shared=list": [
        json({ owner: false, tracks: [] }),
        () => new Promise<Answer>((done) => (release = done)),
      ],
    });
    await loadSharedList();
    await show();
    expect(sent).toHaveLength(2);
    expect(button("Обновить каталог").className).toContain("loading");
    expect(button("Обновить каталог").disabled).toBe(true);
    expect(root.querySelector(".emptyNote")).toBeNull();
    release(json({ owner: false, tracks: [entry(1, "FLAC")] }));
    await settle();
    expect(button("Обновить каталог").className).not.toContain("loading");
    expect(rowTitles()).toEqual(["Song 1"]);
  });

  it("gives the owner the upload and remove buttons and the owner's note; a member gets neither", async () => {
    fakeServer({
      "GET catalog?shared=list": [
        json({ owner: true, tracks: [entry(1, "FLAC"), entry(2, "MP3")] }),
        json({ owner: false, tracks: [entry(1, "FLAC"), entry(2, "MP3")] }),
      ],
    });
    await show();
    expect(root.querySelector("h2")!.textContent).toBe("Общий каталог");
    expect(root.querySelector(".sharedHead small")!.textContent).toBe("Записей · 2\u3000 3 мин\u3000 1 FLAC");
    expect(buttons()).toContain("Загрузить треки");
    expect(root.querySelectorAll('.track.row button[aria-label="Убрать"]')).toHaveLength(2);
    expect(root.querySelector(".note")!.textContent).toBe(
      "До пяти друзей могут слушать и скачивать записи. FLAC сохраняется целиком, включая теги. Другие форматы конвертируются в MP3 128 кбит/с. До 90 МБ и 1 часа на файл.",
    );

    await act(async () => button("Обновить каталог").click());
    await settle();
    expect(buttons()).not.toContain("Загрузить треки");
    expect(root.querySelectorAll('.track.row button[aria-label="Убрать"]')).toHaveLength(0);
    expect(root.querySelector(".note")!.textContent).toBe("Музыка, которой с вами поделился владелец каталога.");
  });

  it("shows the upload's progress and keeps the upload button off meanwhile", async () => {
    fakeServer({ "GET catalog?shared=list": json({ owner: true, tracks: [] }) });
    await show();
    await act(async () => {
      state.uploadProgress = "2 / 3 · Band - Song.flac";
      notifyChange();
    });
    expect(root.querySelector(".status")!.textContent).toBe("Загрузка · 2 / 3 · Band - Song.flac");
    expect(button("Загрузить треки").disabled).toBe(true);
  });

  it("filters by one piece of text, offers FLAC only while a FLAC entry exists or the toggle is on, and names an empty result", async () => {
    fakeServer({
      "GET catalog?shared=list": [
        json({ owner: false, tracks: [entry(1, "FLAC", "Tidal Lines"), entry(2, "MP3", "Paper Lanterns")] }),
        json({ owner: false, tracks: [entry(2, "MP3", "Paper Lanterns")] }),
        json({ owner: false, tracks: [] }),
      ],
    });
    await show();
    const field = root.querySelector("input[type=search]") as HTMLInputElement;
    expect(field.placeholder).toBe("Поиск в каталоге");
    await act(async () => {
      field.value = "band paper";
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(rowTitles()).toEqual(["Paper Lanterns"]);
    await act(async () => {
      field.value = "paper band";
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(rowTitles()).toEqual([]);
    expect(root.querySelector(".emptyNote")!.textContent).toBe("Ничего не найдено");
    expect(button("Слушать всё").disabled).toBe(true);
    await act(async () => {
      field.value = "";
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });

    await act(async () => button("Только FLAC").click());
    expect(rowTitles()).toEqual(["Tidal Lines"]);
    await act(async () => button("Обновить каталог").click());
    await settle();
    expect(rowTitles()).toEqual([]);
    expect(button("Только FLAC").getAttribute("aria-pressed")).toBe("true");
    expect(root.querySelector(".emptyNote")!.textContent).toBe("В каталоге пока нет треков");
    await act(async () => button("Только FLAC").click());
    expect(buttons()).not.toContain("Только FLAC");
    expect(rowTitles()).toEqual(["Paper Lanterns"]);

    await act(async () => button("Обновить каталог").click());
    await settle();
    expect(root.querySelector("input[type=search]")).toBeNull();
    expect(root.querySelector(".emptyNote")!.textContent).toBe("В каталоге пока нет треков");
  });

  it("shows a failed refresh as a toast", async () => {
    fakeServer({ "GET catalog?shared=list": plain("Доступ только для участников каталога", 403) });
    await show();
    expect(state.message).toBe("Доступ только для участников каталога");
    expect(button("Обновить каталог").disabled).toBe(false);
  });
});
