import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { COMMANDS } from "./api/commands";
import { startPage } from "./start";
import { fakeHost, resetPage } from "./test_support";

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => {
  render(null, root);
  location.hash = "";
});

describe("start-up", () => {
  it("shows only the overlay card for #overlay and never asks for the bases", async () => {
    const host = fakeHost();
    location.hash = "#overlay";
    await act(() => startPage(root));
    expect(root.textContent).toBe("Vellomar");
    expect(host.calls).toEqual([]);
  });

  it("replaces the application by the shell's failure text", async () => {
    fakeHost({
      endpoints: () => {
        throw "boom <i>";
      },
    });
    await act(() => startPage(root));
    expect(root.innerHTML).toBe("<p>boom &lt;i&gt;</p>");
  });

  it("opens on the sign-in page", async () => {
    fakeHost({ endpoints: () => ({ api: "http://127.0.0.1:1", catalog: "http://127.0.0.1:2/" }) });
    await act(() => startPage(root));
    expect(root.querySelector("main.screen-auth h1")!.textContent).toBe("С возвращением!");
  });
});

describe("the shell's command set", () => {
  it("names fourteen commands with argument kinds the shell knows", () => {
    expect(Object.keys(COMMANDS)).toHaveLength(14);
    const kinds = new Set(Object.values(COMMANDS).flatMap((args) => Object.values(args)));
    expect([...kinds].every((k) => ["text", "flag", "number", "byte", "text?", "quad?"].includes(k))).toBe(true);
  });
});
