import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { bases } from "../../api/client";
import { useUiVersion } from "../../components/ui_version";
import { settings } from "../../settings";
import { state } from "../../state/core/ui_state";
import { fakeHost, resetPage, type HostCall } from "../../test_support";
import { ProxySection } from "./proxy";

beforeEach(resetPage);

const pairs = (calls: HostCall[]) =>
  calls.filter((c) => c.command === "proxy" || c.command === "music_transport").map((c) => [c.command, c.args]);

function streamingMember(): void {
  bases.api = settings.default_remote_base;
  Object.assign(state, { shared: true, token: "c".repeat(48), storageID: "member-key", name: "member" });
}

describe("the proxy page", () => {
  let root: HTMLElement;
  function Live() {
    useUiVersion();
    return <ProxySection />;
  }
  beforeEach(async () => {
    root = document.createElement("div");
    document.body.replaceChildren(root);
    Object.assign(state, { name: "Гость", storageID: "Гость" });
  });
  afterEach(() => render(null, root));

  const show = () => act(async () => render(<Live />, root));
  const modeButtons = () => [...root.querySelectorAll(".modes button")] as HTMLButtonElement[];
  const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));

  it("shows the route, the five modes with the one in force pressed, streaming and Zapret disabled", async () => {
    fakeHost();
    await show();
    expect(root.querySelector(".route")!.textContent).toBe("Ваш компьютерОбычныйМузыка");
    expect(root.querySelector("h3")!.textContent).toBe("Режим прокси");
    expect(
      modeButtons().map((b) => [
        b.querySelector("b")!.textContent,
        b.querySelector("small")!.textContent,
        b.disabled,
        b.getAttribute("aria-pressed"),
      ]),
    ).toEqual([
      ["Выключено", "Музыка идёт напрямую", false, "false"],
      ["Обычный", "Системные настройки для каталога и аудио", false, "true"],
      ["Потоковый", "Доступно участникам общего каталога в приложении для Linux", true, "false"],
      ["Свой прокси", "HTTP или HTTPS для каталога и аудио", false, "false"],
      ["Zapret", "Недоступно", true, "false"],
    ]);
    expect(root.querySelector("form")).toBeNull();
  });

  it("offers streaming to a member and names the relay", async () => {
    fakeHost();
    streamingMember();
    await show();
    const streaming = modeButtons()[2];
    expect([
      streaming.disabled,
      streaming.getAttribute("aria-pressed"),
      streaming.querySelector("small")!.textContent,
    ]).toEqual([false, "true", "Deezer и SoundCloud через Франкфурт"]);
  });

  it("stores a chosen mode and applies it; the own proxy's form stores the address only once the shell took it", async () => {
    let refusal = "";
    const host = fakeHost({
      proxy: () => {
        if (refusal) throw refusal;
        return null;
      },
    });
    await show();
    await act(async () => modeButtons()[3].click());
    await settle();
    expect(JSON.parse(localStorage.getItem("settings:Гость")!)).toEqual({ proxy: 3 });
    expect(pairs(host.calls)).toEqual([
      ["proxy", { address: "" }],
      ["music_transport", { session: "" }],
    ]);

    const field = root.querySelector("form input[name=address]") as HTMLInputElement;
    expect([field.type, field.required, field.placeholder, field.value]).toEqual(["url", true, "http://host:port", ""]);
    const submit = async (address: string) => {
      host.calls.length = 0;
      field.value = address;
      await act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true })));
      await settle();
    };
    await submit("http://proxy.local:8080");
    expect(pairs(host.calls)).toEqual([["proxy", { address: "http://proxy.local:8080" }]]);
    expect(state.message).toBe("Настройки применены");
    expect(JSON.parse(localStorage.getItem("settings:Гость")!).proxyURL).toBe("http://proxy.local:8080");

    refusal = "Нужен адрес HTTP или HTTPS без пароля";
    await submit("http://user:pw@h:1");
    expect(pairs(host.calls)).toEqual([["proxy", { address: "http://user:pw@h:1" }]]);
    expect(state.message).toBe("Нужен адрес HTTP или HTTPS без пароля");
    expect(JSON.parse(localStorage.getItem("settings:Гость")!).proxyURL).toBe("http://proxy.local:8080");
  });
});
