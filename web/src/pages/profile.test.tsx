import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob } from "node:buffer";
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProfileCard } from "../components/profile_card";
import { cacheStore } from "../state/core/cache";
import { setConfirmForTests } from "../state/library/library";
import { cardOrDefault } from "../state/account/profile_card";
import { normaliseFeed } from "../state/social/social";
import { notifyChange, state } from "../state/core/ui_state";
import { fakeServer, json, resetPage } from "../test_support";
import { ChatPage } from "./chat";
import { ProfilePage } from "./profile";

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  Object.assign(state, { name: "alice", storageID: "alice", token: "a".repeat(48), page: "profile" });
  root = document.createElement("div");
  document.body.replaceChildren(root);
});
afterEach(() => render(null, root));

const show = (view: preact.JSX.Element) => act(async () => render(view, root));
const click = (el: Element | null | undefined) => act(async () => void (el as HTMLElement).click());

describe("a card from another user", () => {
  it("reaches the styles only with checked colours and shows its texts as text", async () => {
    const card = cardOrDefault({
      Accent: "red;background:url(https://x)",
      Background: "#000000",
      Bio: "<img src=x onerror=alert(1)>\nb",
      Size: 90,
    });
    await show(<ProfileCard profile={card} name="mallory" own={false} />);
    const article = root.querySelector<HTMLElement>(".identity")!;
    expect(article.className).toBe("identity align0 shape0");
    expect(article.style.getPropertyValue("--tone")).toBe("#ffffff");
    expect(article.style.getPropertyValue("--size")).toBe("90px");
    expect(article.getAttribute("style")).not.toContain("url(");
    expect(root.querySelector(".bio")!.textContent).toBe("<img src=x onerror=alert(1)>\nb");
    expect(root.querySelectorAll("img")).toHaveLength(0);
    expect(root.querySelector(".title")!.textContent).toBe("@mallory");
    expect(root.querySelector(".edit")).toBeNull();
  });
});

describe("a card's media kept on the device", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("are read for the own card only", async () => {
    vi.stubGlobal("Blob", NodeBlob);
    vi.stubGlobal("indexedDB", new IDBFactory());
    const id = "local:123e4567-e89b-42d3-a456-426614174000.png";
    await cacheStore(id, new Blob(["png"], { type: "image/png" }));
    const card = cardOrDefault({ Accent: "#ffffff", Avatar: { ID: id, X: 50, Y: 50, Zoom: 1 } });
    await show(<ProfileCard profile={card} name="alice" own={false} />);
    await vi.waitFor(() => cacheStore(id));
    expect(root.querySelector(".crop.Avatar img")).toBeNull();
    await show(<ProfileCard profile={card} name="alice" own />);
    await vi.waitFor(() => expect(root.querySelector<HTMLImageElement>(".crop.Avatar img")?.src).toMatch(/^blob:/));
  });
});

describe("the profile page", () => {
  it("shows a feed without lists as no friends and empty boards", async () => {
    state.social = normaliseFeed({ friends: null, requests: null, all: null });
    await show(<ProfilePage />);
    expect(root.querySelector(".empty.wide")!.textContent).toBe("Пока нет друзей");
    expect([...root.querySelectorAll(".board p")].map((p) => p.textContent)).toEqual([
      "Пока нет прослушиваний",
      "Пока нет прослушиваний",
    ]);
  });

  it("removes a friend only when the user says yes", async () => {
    const { sent } = fakeServer({ "POST social": json({ friends: [] }) });
    const asked: string[] = [];
    let answer = false;
    setConfirmForTests((q) => (asked.push(q), answer));
    state.social = normaliseFeed({ friends: ["bob"] });
    await show(<ProfilePage />);
    const remove = () => root.querySelector("[aria-label='Удалить из друзей']");
    await click(remove());
    expect(sent).toEqual([]);
    answer = true;
    await click(remove());
    expect(asked).toEqual(["Удалить из друзей @bob?", "Удалить из друзей @bob?"]);
    expect(sent.map((r) => r.body)).toEqual([JSON.stringify({ Kind: "unfriend", Value: "bob", Room: "" })]);
  });
});

describe("the chat page", () => {
  it("shows only the open room's messages, in feed order", async () => {
    state.social = normaliseFeed({
      messages: [
        { Name: "bob", Text: "один", Room: "", At: 1 },
        { Name: "carol", Text: "в комнате", Room: "Крыша", At: 2 },
        { Name: "alice", Text: "два", Room: "", At: 3 },
      ],
    });
    await show(<ChatPage />);
    expect(root.querySelector("h1")!.textContent).toBe("Общий");
    expect([...root.querySelectorAll(".messages li")].map((li) => li.textContent)).toEqual(["bob один", "alice два"]);
    state.room = "Крыша";
    await act(async () => notifyChange());
    await show(<ChatPage />);
    expect(root.querySelector("h1")!.textContent).toBe("Крыша");
    expect([...root.querySelectorAll(".messages li")].map((li) => li.textContent)).toEqual(["carol в комнате"]);
  });
});
