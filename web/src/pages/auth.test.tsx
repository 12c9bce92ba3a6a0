import { render } from "preact";
import { act } from "preact/test-utils";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { bases } from "../api/client";
import { settings } from "../settings";
import { deepLinkCode, remainingSeconds } from "../state/account/signin";
import { state } from "../state/core/ui_state";
import { fakeHost, fakeServer, json, plain, resetPage } from "../test_support";
import { AuthPage, formatRemaining } from "./auth";

beforeEach(resetPage);

describe("deep links", () => {
  it.each([
    ["vellomar://login?id=abc&code=12345678", "abc", "12345678"],
    ["vellomar://login?id=abc", "abc", ""],
    ["vellomar://login?id=abc&code=1234567", "abc", "1234567"],
    ["vellomar://login?id=other&code=12345678", "abc", undefined],
    ["vellomar://logout?id=abc&code=12345678", "abc", undefined],
    ["https://login?id=abc&code=12345678", "abc", undefined],
    ["not a url", "abc", undefined],
  ])("%s for %s gives %j", (payload, id, code) => {
    expect(deepLinkCode(payload, id)).toBe(code);
  });

  it.each([
    [600, "10:00"],
    [599, "9:59"],
    [61, "1:01"],
    [0, "0:00"],
  ])("%s s shows as %s", (seconds, text) => {
    expect(formatRemaining(seconds)).toBe(text);
  });

  it("counts the seconds left up", () => {
    expect(remainingSeconds(10_500, 0)).toBe(11);
    expect(remainingSeconds(0, 5000)).toBe(0);
  });
});

async function flush(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

async function mount(): Promise<HTMLElement> {
  const root = document.createElement("div");
  document.body.replaceChildren(root);
  await act(async () => render(<AuthPage />, root));
  return root;
}

const buttonNamed = (root: HTMLElement, text: string) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent?.includes(text))!;

describe("password form", () => {
  it("shows a refusal under the fields and stays filled", async () => {
    fakeServer({ "POST login": plain("Проверьте логин и пароль", 401) });
    const root = await mount();
    await flush();
    expect(root.querySelector("h1")!.textContent).toBe("С возвращением!");
    (root.querySelector("input[name=Login]") as HTMLInputElement).value = "alice";
    (root.querySelector("input[name=Password]") as HTMLInputElement).value = "wrong password";
    await act(async () => {
      root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true }));
    });
    await flush();
    expect(root.querySelector(".alert[role=alert]")!.textContent).toBe("Проверьте логин и пароль");
    expect((root.querySelector("input[name=Login]") as HTMLInputElement).value).toBe("alice");
    expect(state.name).toBe("");
  });

  it("switches modes with their headings and buttons, and asks the sign-in host nothing", async () => {
    const { sent } = fakeServer({});
    const root = await mount();
    await act(async () => buttonNamed(root, "Забыли пароль?").click());
    expect(root.querySelector("h1")!.textContent).toBe("Восстановить доступ");
    expect(root.querySelector("input[name=Secret]")).not.toBeNull();
    expect(root.querySelector("button[type=submit]")!.textContent).toBe("Сменить пароль");
    await act(async () => buttonNamed(root, "Вернуться ко входу").click());
    await act(async () => buttonNamed(root, "Создать").click());
    expect(root.querySelector("h1")!.textContent).toBe("Создать аккаунт");
    expect(sent).toEqual([]);
  });
});

describe("browser sign-in", () => {
  beforeEach(() => {
    bases.api = settings.default_remote_base;
    vi.stubGlobal("open", vi.fn());
  });

  it("waits with a countdown, polls one request at a time and enters on a grant", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "Date"] });
    let finishes = 0;
    let release: (() => void) | undefined;
    const { sent } = fakeServer({
      "GET music/providers": json({ discord: false }),
      "POST music/start": json({ id: "att", proof: "pr", slug: "", url: "https://id.example/x" }),
      "POST music/finish": () => {
        finishes += 1;
        if (finishes === 1) return new Promise((done) => (release = () => done(json({ waiting: true }) as never)));
        return json({
          name: "listener_a1b2c3",
          storageID: "s-1",
          token: "f".repeat(48),
          external: true,
          library: null,
        });
      },
    });
    const host = fakeHost();
    const root = await mount();
    await flush();
    expect(buttonNamed(root, "Discord пока недоступен").disabled).toBe(true);
    await act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true })));
    await flush();
    expect(root.querySelector("h1")!.textContent).toBe("Ожидание входа…");
    expect(root.querySelector(".time")!.textContent).toBe("10:00");
    expect(host.calls.map((c) => c.command)).toEqual(["register_login", "external"]);
    expect(host.calls[1].args).toEqual({ link: "https://id.example/x" });

    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    expect(root.querySelector(".time")!.textContent).toBe("9:59");
    await act(async () => void (await vi.advanceTimersByTimeAsync(3600)));
    expect(finishes).toBe(1); // the first poll is still running

    host.emit("login-return", "vellomar://login?id=att&code=12345678");
    await flush();
    expect(finishes).toBe(1); // a link during a poll is ignored

    release!();
    await flush();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1200)));
    await flush();
    expect(finishes).toBe(2);
    expect(state.name).toBe("listener_a1b2c3");
    expect(host.calls.map((c) => c.command)).toContain("focus_window");
    const finish = sent.filter((r) => r.url.endsWith("/music/finish")).map((r) => JSON.parse(r.body!));
    expect(finish).toEqual([
      { id: "att", proof: "pr" },
      { id: "att", proof: "pr" },
    ]);
  });

  it("draws the Discord and Google marks, not a glyph and a letter", async () => {
    fakeServer({ "GET music/providers": json({}) });
    const root = await mount();
    await flush();
    const discord = root.querySelector(".discordLogin")!;
    const google = root.querySelector(".authForm .google")!;
    expect([discord.textContent!.trim(), google.textContent]).toEqual(["Войти через Discord", ""]);
    expect(discord.querySelector("svg path")!.getAttribute("fill")).toBe("#8690ff");
    expect(google.querySelector("svg path")).not.toBeNull();
  });

  it("gives up when the attempt expires", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "Date"] });
    fakeServer({
      "GET music/providers": json({}),
      "POST music/start": json({ id: "att", proof: "pr", url: "https://id.example/x", expires: Date.now() + 3000 }),
      "POST music/finish": () => json({ waiting: true }),
    });
    const root = await mount();
    await flush();
    expect(buttonNamed(root, "Войти через Discord").disabled).toBe(false);
    await act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true })));
    await flush();
    expect(root.querySelector(".time")!.textContent).toBe("0:03");
    await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
    await flush();
    expect(state.message).toBe("Время одноразовой сессии входа истекло (10 минут)");
    expect(root.querySelector("h1")!.textContent).toContain("Музыка");
  });
});
