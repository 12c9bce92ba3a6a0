import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPage } from "../../test_support";
import { dialogTitle, sectionTitle, sourceTitle, tr } from "./i18n";
import { openModal, openPage, showToast, state, stateVersion, subscribeState } from "./ui_state";

beforeEach(resetPage);

describe("toast", () => {
  it("shows the newest text for its own full 3600 ms", () => {
    vi.useFakeTimers();
    showToast("first");
    vi.advanceTimersByTime(2000);
    showToast(new Error("second"));
    expect(state.message).toBe("second");
    vi.advanceTimersByTime(3599);
    expect(state.message).toBe("second");
    vi.advanceTimersByTime(1);
    expect(state.message).toBe("");
  });
});

describe("pages and dialogs", () => {
  it("opening a page drops the widget and closes the panel and the dialog", () => {
    Object.assign(state, { page: "player", embed: "https://w", search: true, modal: "Выйти" });
    openPage("list", "Любимые");
    expect([state.page, state.detail, state.embed, state.search, state.modal]).toEqual([
      "list",
      "Любимые",
      "",
      false,
      "",
    ]);
  });

  it("keeps the widget on the player page", () => {
    state.embed = "https://w";
    openPage("player");
    expect(state.embed).toBe("https://w");
  });

  it("notifies subscribers once per operation, with a fresh version", () => {
    const seen: number[] = [];
    const stop = subscribeState(() => seen.push(stateVersion()));
    openModal("Выйти");
    openPage("home");
    stop();
    openModal("");
    expect(seen).toEqual([1, 2]);
  });
});

describe("translation", () => {
  it.each([
    [{}, "Выйти", "Общее", "VK Музыка", "Главная"],
    [{ lang: 0 }, "Sign out", "General", "VK Music", "Home"],
  ])("with prefs %j", (prefs, dialog, section, source, text) => {
    state.prefs = prefs;
    expect([dialogTitle("Выйти"), sectionTitle("Общее"), sourceTitle("vk"), tr("Главная", "Home")]).toEqual([
      dialog,
      section,
      source,
      text,
    ]);
    expect(sourceTitle("dz")).toBe("Deezer");
  });
});
