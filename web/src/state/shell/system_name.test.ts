import { beforeEach, describe, expect, it } from "vitest";
import { resetPage } from "../../test_support";
import { autostartNote, desktopAppOnly, deviceLabel, streamingNote, systemName } from "./system_name";
import { state } from "../core/ui_state";

beforeEach(() => resetPage());

describe("the system's name", () => {
  it.each([
    [
      {
        userAgent:
          "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
        platform: "Linux x86_64",
      },
      "Linux",
    ],
    [{ userAgentData: { platform: "Linux" }, platform: "", userAgent: "" }, "Linux"],
    [{ platform: "FreeBSD amd64", userAgent: "Mozilla/5.0 (X11; FreeBSD amd64)" }, "Linux"],
    [{ platform: "Win32", userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)" }, "Windows"],
    [{ platform: "MacIntel", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)" }, "macOS"],
    [{ platform: "Linux armv8l", userAgent: "Mozilla/5.0 (Linux; Android 14)" }, "Android"],
    [{ platform: "", userAgent: "" }, ""],
    [{}, ""],
  ])("%j reads %s", (hints, name) => {
    expect(systemName(hints)).toBe(name);
  });

  it("names Linux in both languages where the texts used to say Windows", () => {
    const russian = [autostartNote(), desktopAppOnly(), deviceLabel("Гость"), streamingNote()];
    expect(russian).toEqual([
      "Vellomar открывается при запуске Linux",
      "Доступно в приложении для Linux",
      "Linux · @Гость",
      "Доступно участникам общего каталога в приложении для Linux",
    ]);
    state.prefs = { lang: 0 };
    const english = [autostartNote(), desktopAppOnly(), deviceLabel("Guest"), streamingNote()];
    expect(english).toEqual([
      "Open Vellomar when Linux starts",
      "Доступно в приложении для Linux",
      "Linux · @Guest",
      "For shared catalogue members in the Linux app",
    ]);
    expect([...russian, ...english].join(" ")).not.toContain("Windows");
  });
});
