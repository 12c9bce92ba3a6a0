import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sectionOrder, Sections, type SectionName } from "../../state/core/names";
import { prefKeysOf, prefSections } from "../../state/core/prefs";
import { openSection, state } from "../../state/core/ui_state";
import { fakeHost, resetPage } from "../../test_support";
import { useUiVersion } from "../../components/ui_version";
import { SettingsPage } from "./page";

// What the sections set off beyond the record, watched instead of done.
const fakes = vi.hoisted(() => ({
  publishNowPlaying: vi.fn(),
  setupEqualiser: vi.fn(),
  clearCache: vi.fn(async (_includeImported: boolean) => {}),
}));
vi.mock("../../state/shell/now_playing", async (real) => ({
  ...(await real<object>()),
  publishNowPlaying: fakes.publishNowPlaying,
}));
vi.mock("../../state/player/equaliser", async (real) => ({
  ...(await real<object>()),
  setupEqualiser: fakes.setupEqualiser,
}));
vi.mock("../../state/device/downloads", async (real) => ({ ...(await real<object>()), clearCache: fakes.clearCache }));

// Renders again on every change, as the root does.
function Live() {
  useUiVersion();
  return <SettingsPage />;
}

let root: HTMLElement;

beforeEach(() => {
  resetPage();
  for (const fake of Object.values(fakes)) fake.mockClear();
  root = document.createElement("div");
  document.body.replaceChildren(root);
  Object.assign(state, { name: "Гость", storageID: "Гость", page: "settings" });
});
afterEach(() => {
  render(null, root);
});

async function show(section: SectionName): Promise<void> {
  openSection(section);
  await act(async () => render(<Live />, root));
}

const flush = () => act(async () => {});
const stored = () => JSON.parse(localStorage.getItem("settings:" + state.storageID) ?? "{}");
const texts = (selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent ?? "");
const rowOf = (label: string) =>
  [...root.querySelectorAll(".settingRow")].find((r) => r.querySelector("b")?.textContent === label) as HTMLElement;

function button(name: string, within: ParentNode = root): HTMLButtonElement {
  const found = [...within.querySelectorAll("button")].find(
    (b) => b.textContent === name || b.getAttribute("aria-label") === name,
  );
  if (!found) throw new Error(`no button ${name}; saw ${texts("button").join(" | ")}`);
  return found as HTMLButtonElement;
}
const press = (name: string, within?: ParentNode) => act(async () => button(name, within).click());

function slide(label: string, values: number[]): Promise<void> {
  const input = root.querySelector(`input[type=range][aria-label="${label}"]`) as HTMLInputElement;
  return act(async () => {
    for (const value of values) {
      input.value = String(value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

function refuseWrites(): void {
  const real = localStorage;
  vi.stubGlobal("localStorage", {
    getItem: (key: string) => real.getItem(key),
    setItem: () => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    },
  });
}

describe("every section", () => {
  // Sections with a control that shows only in one of their modes (the own proxy's form).
  const elsewhere: SectionName[] = [Sections.proxy];

  it.each(prefSections.filter((s) => !elsewhere.includes(s)))(
    "%s has a control for each of its prefs",
    async (section) => {
      // The opacity slider shows while the glass choice is open.
      state.prefs = { trans: true };
      await show(section);
      const bound = new Set([...root.querySelectorAll("[data-pref]")].map((e) => e.getAttribute("data-pref")));
      expect([...bound].sort()).toEqual(prefKeysOf(section).sort());
    },
  );

  it.each(sectionOrder)("%s renders a damaged record in English with the defaults", async (section) => {
    state.prefs = {
      lang: 0,
      palette: 7,
      eq: "x",
      zoom: -1,
      bg: 42,
      preset: {},
      position: 12,
      opacity: "x",
      limit: 9,
      font: 1,
      family: -2,
    };
    await show(section);
    expect(root.querySelector(".panel h1")!.textContent).toBe(
      {
        Общее: "General",
        Вид: "Appearance",
        Плеер: "Player",
        "Мини плеер": "Mini Player",
        Оверлей: "Overlay",
        Кастом: "Custom",
        Мастерская: "Workshop",
        Интеграции: "Integrations",
        Хранилище: "Storage",
        Прокси: "Proxy",
        Приватность: "Privacy",
        Безопасность: "Security",
      }[section],
    );
    expect(root.textContent).not.toMatch(/NaN|undefined/);
    expect(texts(".sections button.section")).toEqual([
      "General",
      "Appearance",
      "Player",
      "Mini Player",
      "Overlay",
      "Custom",
      "Workshop",
      "Integrations",
      "Storage",
      "Proxy",
      "Privacy",
      "Security",
    ]);
  });

  it("keeps Russian-only rows Russian in English", async () => {
    state.prefs = { lang: 0 };
    await show(Sections.appearance);
    expect(rowOf("Тема")).toBeTruthy();
    await show(Sections.general);
    expect(rowOf("App language")).toBeTruthy();
  });
});

describe("writes", () => {
  it("stores nothing on a fresh account until the first change, then only that key", async () => {
    await show(Sections.general);
    expect(localStorage.getItem("settings:Гость")).toBeNull();
    await act(async () => (rowOf("Сворачивать в трей").querySelector("[role=switch]") as HTMLElement).click());
    expect(localStorage.getItem("settings:Гость")).toBe('{"tray":false}');
    expect(rowOf("Сворачивать в трей").querySelector("[role=switch]")!.getAttribute("aria-checked")).toBe("false");
  });

  it("shows a refused write as a toast and keeps showing the stored value", async () => {
    await show(Sections.appearance);
    refuseWrites();
    await press("Светлая");
    expect(state.message).toContain("quota");
    expect(button("Тёмная").getAttribute("aria-pressed")).toBe("true");
    expect(state.prefs).toEqual({});
  });

  it("publishes the now-playing state at once after a presence switch", async () => {
    fakeHost();
    const published = fakes.publishNowPlaying;
    await show(Sections.integrations);
    await act(async () => (rowOf("Discord Rich Presence").querySelector("[role=switch]") as HTMLElement).click());
    expect(stored()).toEqual({ discord: false });
    expect(published).toHaveBeenCalledTimes(1);
  });

  it("disables the presence switches outside the shell and the scrobbling rows always", async () => {
    await show(Sections.integrations);
    const disabled = [...root.querySelectorAll("[role=switch]")].map((s) => [
      s.getAttribute("aria-label"),
      (s as HTMLButtonElement).disabled,
    ]);
    expect(disabled).toEqual([
      ["Discord Rich Presence", true],
      ["Кастомная обложка", true],
      ["Прогресс воспроизведения", true],
      ["История прослушиваний", true],
      ["Сейчас играет", true],
      ["Скрывать при паузе", false],
    ]);
    expect(button("Подключить").disabled).toBe(true);
  });

  it("writes a slider once, on release, while showing the value as it moves", async () => {
    state.prefs = { trans: true };
    await show(Sections.appearance);
    const input = root.querySelector('input[aria-label="Непрозрачность"]') as HTMLInputElement;
    await act(async () => {
      input.value = "40";
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(input.parentElement!.querySelector(".sliderValue")!.textContent).toBe("40%");
    expect(localStorage.getItem("settings:Гость")).toBeNull();
    await slide("Непрозрачность", [41, 42, 60]);
    expect(stored()).toEqual({ trans: true, glass: 60 });
  });

  it("shows the opacity slider only while the glass choice is open", async () => {
    await show(Sections.appearance);
    expect(root.querySelector('input[aria-label="Непрозрачность"]')).toBeNull();
    await press("Выбрать");
    expect(root.querySelector('input[aria-label="Непрозрачность"]')).not.toBeNull();
    await press("Выбрать");
    expect(root.querySelector('input[aria-label="Непрозрачность"]')).toBeNull();
  });

  it("writes a font group with its first font", async () => {
    await show(Sections.appearance);
    await press("Засечки");
    expect(stored()).toEqual({ family: 2, font: "Georgia" });
    expect(texts(".fontCard small")).toEqual(["Georgia", "Times New Roman"]);
    await press("AaTimes New Roman");
    expect(stored().font).toBe("Times New Roman");
  });
});

describe("start at log-on", () => {
  it("outside the shell only says where it works", async () => {
    await show(Sections.general);
    await act(async () => (rowOf("Автозапуск").querySelector("[role=switch]") as HTMLElement).click());
    expect(state.message).toBe("Доступно в приложении для Linux");
    expect(localStorage.getItem("settings:Гость")).toBeNull();
  });

  it.each([
    ["works", null, { autostart: true }, "true"],
    ["fails", "Нет доступа к автозапуску", null, "false"],
  ])("inside the shell is stored only after the shell's switch %s", async (_, failure, record, shown) => {
    fakeHost();
    const host = (globalThis as unknown as Record<string, { autostart: { enable: () => Promise<void> } }>)
      .__VELLOMAR_HOST__;
    const order: string[] = [];
    host.autostart.enable = async () => {
      order.push("shell:" + localStorage.getItem("settings:Гость"));
      if (failure) throw failure;
    };
    await show(Sections.general);
    await act(async () => (rowOf("Автозапуск").querySelector("[role=switch]") as HTMLElement).click());
    await flush();
    expect(order).toEqual(["shell:null"]);
    expect(JSON.parse(localStorage.getItem("settings:Гость") ?? "null")).toEqual(record);
    expect(rowOf("Автозапуск").querySelector("[role=switch]")!.getAttribute("aria-checked")).toBe(shown);
    if (failure) expect(state.message).toBe(failure);
  });
});

describe("update row", () => {
  it("outside the shell shows the packaged version and cannot check", async () => {
    await show(Sections.general);
    expect(rowOf("Обновления").textContent).toContain("Текущая версия · v0.3.3");
    expect(button("Проверить").disabled).toBe(true);
  });

  it("offers an available update and shows the download while it runs", async () => {
    let finish: () => void = () => {};
    const host = fakeHost({
      check_update: () => ({
        current: "0.3.3",
        latest: "1.2.3",
        available: true,
        url: "https://example.com/u.exe",
        notes: "notes",
      }),
      install_update: () => new Promise<void>((done) => (finish = done)),
    });
    await show(Sections.general);
    await press("Проверить");
    await flush();
    expect(rowOf("Обновления").textContent).toContain("Доступна версия v1.2.3 · notes");
    await press("Обновить");
    expect(button("Загрузка…").disabled).toBe(true);
    expect(host.calls.at(-1)).toEqual({ command: "install_update", args: { url: "https://example.com/u.exe" } });
    finish();
  });
});

describe("equaliser", () => {
  it("labels the bands and shows the gains with their signs", async () => {
    state.prefs = { eq: [6, 0, -3, 12, -12] };
    await show(Sections.player);
    const bands = [...root.querySelectorAll(".slider")].filter((s) => s.getAttribute("data-pref") === "eq");
    expect(
      bands.map((s) => [s.querySelector(".sliderLabel")!.textContent, s.querySelector(".sliderValue")!.textContent]),
    ).toEqual([
      ["60 Hz", "+6 dB"],
      ["230 Hz", "0 dB"],
      ["910 Hz", "-3 dB"],
      ["3.6 kHz", "+12 dB"],
      ["14 kHz", "-12 dB"],
    ]);
    expect((bands[0].querySelector(".fill") as HTMLElement).style.width).toBe(`${(18 / 24) * 100}%`);
    expect(bands[0].querySelector("input")!.getAttribute("min")).toBe("-12");
  });

  it("applies a preset and one band, updating the equaliser each time", async () => {
    const setup = fakes.setupEqualiser;
    await show(Sections.player);
    expect(button("Flat").getAttribute("aria-pressed")).toBe("true");
    await press("Bass Boost");
    expect(stored()).toEqual({ eq: [6, 4, 0, 0, 1] });
    expect(button("Bass Boost").getAttribute("aria-pressed")).toBe("true");
    await slide("910 Hz", [1, 2, 3]);
    expect(stored()).toEqual({ eq: [6, 4, 3, 0, 1] });
    expect(button("Bass Boost").getAttribute("aria-pressed")).toBe("false");
    expect(setup).toHaveBeenCalledTimes(2);
  });
});

describe("custom", () => {
  it("lists the set pictures, removes one and keeps presets", async () => {
    await show(Sections.custom);
    expect(root.textContent).toContain("Файлов пока нет");
    expect(root.textContent).toContain("Пресетов пока нет");
    expect(button("Применить").disabled).toBe(true);
    await press("Сохранить");
    expect(stored()).toEqual({ preset: { theme: 0, palette: 1, radius: 2 } });
    expect(root.textContent).toContain("Мой пресет");

    state.prefs = {
      ...state.prefs,
      bg: "https://example.com/a.jpg",
      knob: "data:image/png;base64,AA",
      theme: 1,
      palette: 3,
    };
    await show(Sections.custom);
    expect(texts(".chips button")).toEqual(["Убрать · Фон", "Убрать · Ползунок"]);
    await press("Убрать · Фон");
    await press("Применить");
    expect(stored()).toMatchObject({ bg: "", theme: 0, palette: 1, radius: 2 });
    expect(texts(".chips button")).toEqual(["Убрать · Ползунок"]);
  });

  it("switches to the player section for the visualiser", async () => {
    await show(Sections.custom);
    await press("Визуализатор");
    expect(state.section).toBe(Sections.player);
  });
});

describe("storage", () => {
  const mib = 1024 * 1024;
  beforeEach(() => {
    state.cached = { "vl:a": 2 * mib, "wc:b": mib, "local:c": 2 * mib };
  });

  it("shows the sizes and clears with or without the device copies", async () => {
    const clear = fakes.clearCache;
    await show(Sections.storage);
    expect(root.querySelector(".ring")!.textContent).toBe("5.0МБиз 2 ГБ");
    expect(texts(".tick").map((t) => t.trim())).toEqual(["Загрузки3.0 МБ", "Локальные копии2.0 МБ", "Прочее0.0 МБ"]);
    await press("Очистить 3.0 МБ");
    expect(clear).toHaveBeenLastCalledWith(false);
    await act(async () => (root.querySelectorAll(".tick")[1] as HTMLElement).click());
    await press("Очистить 5.0 МБ");
    expect(clear).toHaveBeenLastCalledWith(true);
  });

  it("starts with the device copies unticked each time the page shows", async () => {
    await show(Sections.storage);
    await act(async () => (root.querySelectorAll(".tick")[1] as HTMLElement).click());
    expect(root.querySelectorAll(".tick")[1].getAttribute("aria-checked")).toBe("true");
    await show(Sections.general);
    await show(Sections.storage);
    expect(root.querySelectorAll(".tick")[1].getAttribute("aria-checked")).toBe("false");
  });

  it("empties the search history and resets the speed", async () => {
    state.history = ["a", "b"];
    state.prefs = { history: ["a", "b"], speed: 1.5 };
    await show(Sections.storage);
    await press("Очистить");
    expect([state.history, stored().history, state.message]).toEqual([[], [], "История очищена"]);
    await press("Сбросить");
    expect(stored().speed).toBe(1);
  });
});

describe("security", () => {
  it.each([
    [
      "a guest",
      { token: "", provider: "", mail: "" },
      [true, true, true],
      "Не указана",
      "Google и почта на ",
      "Отдельный профиль при входе через Discord",
    ],
    [
      "a password account",
      { token: "t", provider: "", mail: "a@example.com" },
      [false, false, false],
      "a@example.com",
      "Google и почта на ",
      "Отдельный профиль при входе через Discord",
    ],
    [
      "a single-sign-on account",
      { token: "t", provider: "sso", external: true, mail: "" },
      [false, true, true],
      "Не указана",
      "Текущий аккаунт",
      "Отдельный профиль при входе через Discord",
    ],
    [
      "a Discord account",
      { token: "t", provider: "discord", external: true, mail: "" },
      [false, true, true],
      "Не указана",
      "Google и почта на ",
      "Текущий аккаунт",
    ],
  ])("for %s", async (_, who, disabled, mail, sso, discord) => {
    Object.assign(state, who);
    await show(Sections.security);
    expect(
      [...root.querySelectorAll("button")]
        .filter((b) => b.textContent === "Изменить")
        .map((b) => (b as HTMLButtonElement).disabled),
    ).toEqual(disabled);
    expect(rowOf("Почта").textContent).toContain(mail);
    expect(rowOf("Vellomar").textContent).toContain(sso);
    expect(rowOf("Discord").textContent).toContain(discord);
    expect(button("Ввести код").disabled).toBe(true);
    expect(rowOf("Linux · @Гость").textContent).toContain("Текущее устройство");
    expect(root.querySelectorAll(".settingRow").length).toBe(root.querySelectorAll(".settingRow .rowIcon").length);
  });
});

describe("OBS source", () => {
  it("copies the address once created and turns off again", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await show(Sections.integrations);
    await press("Создать");
    await flush();
    expect(writeText).toHaveBeenCalledWith("http://127.0.0.1:47682/dev/obs");
    expect([stored(), state.message]).toEqual([{ obs: true }, "Ссылка на источник OBS скопирована"]);
    expect((root.querySelector(".obsSource input") as HTMLInputElement).value).toBe("http://127.0.0.1:47682/dev/obs");
    await press("Отключить");
    expect(stored()).toEqual({ obs: false });
  });

  it("stays on when the clipboard refuses", async () => {
    vi.stubGlobal("navigator", {
      clipboard: { writeText: async () => Promise.reject(new Error("Запись в буфер запрещена")) },
    });
    await show(Sections.integrations);
    await press("Создать");
    await flush();
    expect([stored(), state.message]).toEqual([{ obs: true }, "Запись в буфер запрещена"]);
  });
});
