import { tr } from "../core/i18n";

interface PlatformHints {
  userAgentData?: { platform?: string };
  platform?: string;
  userAgent?: string;
}

// The operating system's name as people know it, from what the web view tells
// about its platform; empty when it says nothing recognisable.
export function systemName(hints: PlatformHints = globalThis.navigator ?? {}): string {
  const told = [hints.userAgentData?.platform, hints.platform, hints.userAgent].filter(Boolean).join(" ");
  if (/android/i.test(told)) return "Android";
  if (/cros/i.test(told)) return "ChromeOS";
  if (/win/i.test(told)) return "Windows";
  if (/mac|iphone|ipad/i.test(told)) return "macOS";
  if (/linux|x11|bsd/i.test(told)) return "Linux";
  return "";
}

export function autostartNote(): string {
  const system = systemName();
  return system
    ? tr(`Vellomar открывается при запуске ${system}`, `Open Vellomar when ${system} starts`)
    : tr("Vellomar открывается при входе в систему", "Open Vellomar when you sign in to your computer");
}

// Russian in both languages, as the toast always was.
export function desktopAppOnly(): string {
  const system = systemName();
  return system ? `Доступно в приложении для ${system}` : "Доступно в настольном приложении";
}

// The device row of the security page: the system, then the account.
export function deviceLabel(name: string): string {
  return `${systemName() || tr("Это устройство", "This device")} · @${name}`;
}

export function streamingNote(): string {
  const system = systemName();
  return system
    ? tr(
        `Доступно участникам общего каталога в приложении для ${system}`,
        `For shared catalogue members in the ${system} app`,
      )
    : tr(
        "Доступно участникам общего каталога в настольном приложении",
        "For shared catalogue members in the desktop app",
      );
}
