import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openModal, state } from "../state/ui_state";
import { resetPage } from "../test_support";
import { Dialog } from "./dialog";

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => render(null, root));

async function show(name: string): Promise<void> {
  openModal(name);
  await act(async () => render(<Dialog />, root));
}

const flush = () => act(async () => {});

describe("recovery code", () => {
  beforeEach(() => {
    state.recovery = "0123456789abcdef0123456789abcdef0123456789abcdef";
  });

  it("stays when pressed beside and goes only after the code was copied", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await show("Код восстановления");
    root.querySelector(".shade")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(state.modal).toBe("Код восстановления");
    await act(async () => (root.querySelector("button.soft") as HTMLButtonElement).click());
    await flush();
    expect(writeText).toHaveBeenCalledWith("0123456789abcdef0123456789abcdef0123456789abcdef");
    expect([state.modal, state.recovery, state.message]).toEqual(["", "", "Скопировано"]);
  });

  it("keeps the code on screen when the copy fails", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: async () => Promise.reject(new Error("Доступ к буферу запрещён")) } });
    await show("Код восстановления");
    await act(async () => (root.querySelector("button.soft") as HTMLButtonElement).click());
    await flush();
    expect(state.modal).toBe("Код восстановления");
    expect(state.recovery).not.toBe("");
    expect(state.message).toBe("Доступ к буферу запрещён");
  });
});

describe("new playlist", () => {
  it.each(["Любимые", "Скачанные", "Дорога"])("refuses %s and stays open", async (name) => {
    state.storageID = "Гость";
    state.lib.Lists = [{ Name: "Дорога", IDs: [] }];
    await show("Новый плейлист");
    (root.querySelector("input[name=value]") as HTMLInputElement).value = name;
    await act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true })));
    await flush();
    expect(state.modal).toBe("Новый плейлист");
    expect(state.message).toBe("Введите другое название");
    expect(state.lib.Lists).toHaveLength(1);
  });

  it("adds a new name and closes", async () => {
    state.storageID = "Гость";
    await show("Новый плейлист");
    (root.querySelector("input[name=value]") as HTMLInputElement).value = "  Вечер ";
    await act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true })));
    await flush();
    expect(state.lib.Lists).toEqual([{ Name: "Вечер", IDs: [] }]);
    expect(state.modal).toBe("");
  });
});
