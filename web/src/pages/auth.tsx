import { useEffect, useRef, useState } from "preact/hooks";
import { apiRequest, isPublicService, mediaHost, signInRequest } from "../api/client";
import { insideShell, invokeCommand, listenEvent } from "../api/host";
import { ArrowIcon, Spinner } from "../components/icons";
import { settings } from "../settings";
import { applySession } from "../state/session";
import type { SessionGrant } from "../state/types";
import { openModal, showToast } from "../state/ui_state";

type Mode = "login" | "register" | "recover";

const modes: Record<Mode, { heading: string; text: string; login: string; password: string; submit: string }> = {
  login: {
    heading: "С возвращением!",
    text: "Введите свои данные для входа в аккаунт",
    login: "Логин или почта",
    password: "Пароль",
    submit: "Войти",
  },
  register: {
    heading: "Создать аккаунт",
    text: "Придумайте логин и пароль для Vellomar",
    login: "Логин",
    password: "Новый пароль, минимум 8 символов",
    submit: "Создать",
  },
  recover: {
    heading: "Восстановить доступ",
    text: "Введите код, полученный при регистрации",
    login: "Логин или почта",
    password: "Новый пароль, минимум 8 символов",
    submit: "Сменить пароль",
  },
};

function Terms() {
  return (
    <p class="terms">
      Войдя в систему, вы соглашаетесь с нашими{" "}
      <button type="button" class="link" onClick={() => openModal("Условия использования")}>
        Условиями использования
      </button>{" "}
      и{" "}
      <button type="button" class="link" onClick={() => openModal("Конфиденциальность")}>
        Политикой конфиденциальности
      </button>
    </p>
  );
}

const enterAsGuest = () => void applySession(null);

function PasswordForm() {
  const [mode, setModeState] = useState<Mode>("login");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const m = modes[mode];
  const setMode = (next: Mode) => {
    setFailure("");
    setModeState(next);
  };
  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const form = event.currentTarget as HTMLFormElement;
    const field = (name: string) => (form.elements.namedItem(name) as HTMLInputElement | null)?.value ?? "";
    const body: Record<string, string> = { Login: field("Login"), Password: field("Password") };
    if (mode === "recover") body.Secret = field("Secret");
    setBusy(true);
    setFailure("");
    try {
      const grant = await apiRequest<SessionGrant>(mode, body);
      await applySession(grant);
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form key={mode} class="authForm" onSubmit={submit}>
      <h1>{m.heading}</h1>
      <p class="muted">{m.text}</p>
      <input name="Login" required maxLength={100} autoComplete="username" placeholder={m.login} aria-label={m.login} />
      {mode === "recover" && <input name="Secret" required placeholder="Код восстановления" aria-label="Код восстановления" autoComplete="off" />}
      <input
        name="Password"
        type="password"
        required
        minLength={8}
        maxLength={128}
        autoComplete={mode === "login" ? "current-password" : "new-password"}
        placeholder={m.password}
        aria-label={m.password}
      />
      {failure !== "" && (
        <p class="alert" role="alert">
          {failure}
        </p>
      )}
      <button type="submit" class="white" disabled={busy}>
        {busy ? "Подождите…" : m.submit}
      </button>
      {mode === "login" ? (
        <div class="switches">
          <span>
            Нет аккаунта?{" "}
            <button type="button" class="link" onClick={() => setMode("register")}>
              Создать
            </button>
          </span>
          <button type="button" class="link" onClick={() => setMode("recover")}>
            Забыли пароль?
          </button>
        </div>
      ) : (
        <div class="switches">
          <button type="button" class="link" onClick={() => setMode("login")}>
            Вернуться ко входу
          </button>
        </div>
      )}
      <Terms />
      <button type="button" class="soft guest" onClick={enterAsGuest}>
        Продолжить как гость
      </button>
    </form>
  );
}

export const defaultTicketMillis = 600_000;
export const countdownMillis = 1000;
export const pollMillis = 1200;
export const expiredText = "Время одноразовой сессии входа истекло (10 минут)";
export const waitingText = "Сначала завершите вход в браузере";

interface Ticket {
  id: string;
  proof: string;
  expires: number;
}

export function randomSlug(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return hex.slice(0, 16) + "-" + hex.slice(16);
}

export function remainingSeconds(expires: number, now: number): number {
  return Math.max(0, Math.ceil((expires - now) / 1000));
}

export function formatRemaining(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// A deep link is taken only for the attempt this page is waiting on.
export function deepLinkCode(payload: unknown, pendingID: string): string | undefined {
  let url: URL;
  try {
    url = new URL(String(payload));
  } catch {
    return undefined;
  }
  if (url.protocol !== "vellomar:" || url.host !== "login" || url.searchParams.get("id") !== pendingID) return undefined;
  return url.searchParams.get("code") ?? "";
}

function isGrant(answer: unknown): answer is SessionGrant {
  return typeof answer === "object" && answer !== null && !(answer as { waiting?: unknown }).waiting;
}

function BrowserSignIn() {
  const [discord, setDiscord] = useState<boolean | undefined>(undefined);
  const [waiting, setWaiting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [slug, setSlug] = useState("");
  const [remaining, setRemaining] = useState(600);
  const [code, setCode] = useState("");
  const ticket = useRef<Ticket | null>(null);
  const inFlight = useRef(false);
  const provider = useRef("sso");
  const alive = useRef(true);

  const cancel = () => {
    ticket.current = null;
    setWaiting(false);
    setBusy(false);
    setCode("");
  };

  const finishWith = (sent: Ticket, grant: SessionGrant) => {
    if (ticket.current !== sent) return;
    ticket.current = null;
    if (insideShell()) invokeCommand("focus_window").catch(() => {});
    void applySession(grant);
  };

  const finishWithCode = async (typed: string) => {
    const sent = ticket.current;
    if (!sent || inFlight.current || (typed !== "" && !/^[0-9]{8}$/.test(typed))) return;
    inFlight.current = true;
    setBusy(true);
    try {
      const answer = await signInRequest("finish", { id: sent.id, proof: sent.proof, code: typed });
      if (ticket.current !== sent) return;
      if (isGrant(answer)) finishWith(sent, answer);
      else showToast(waitingText);
    } catch (error) {
      showToast(error);
    } finally {
      inFlight.current = false;
      if (alive.current) setBusy(false);
    }
  };

  useEffect(() => {
    const controller = new AbortController();
    fetch(`${mediaHost("signin")}/music/providers`, { signal: controller.signal })
      .then((r) => (r.ok ? r.json() : undefined))
      .then((answer) => {
        if (answer && typeof answer === "object" && "discord" in answer) setDiscord(answer.discord);
      })
      .catch(() => {});
    let unlisten: (() => void) | undefined;
    if (insideShell()) {
      void listenEvent("login-return", (payload) => {
        const pending = ticket.current;
        if (!pending) return;
        const linkCode = deepLinkCode(payload, pending.id);
        if (linkCode !== undefined) void finishWithCode(linkCode);
      }).then((stop) => {
        if (alive.current) unlisten = stop;
        else stop();
      });
    }
    return () => {
      alive.current = false;
      controller.abort();
      ticket.current = null;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (!waiting) return;
    const countdown = setInterval(() => {
      const pending = ticket.current;
      if (!pending) return;
      const left = remainingSeconds(pending.expires, Date.now());
      setRemaining(left);
      setSlug(randomSlug());
      if (left === 0) {
        cancel();
        showToast(expiredText);
      }
    }, countdownMillis);
    const poll = setInterval(async () => {
      const sent = ticket.current;
      if (!sent || inFlight.current || Date.now() >= sent.expires) return;
      inFlight.current = true;
      try {
        const answer = await signInRequest("finish", { id: sent.id, proof: sent.proof });
        if (ticket.current === sent && isGrant(answer) && answer.token) finishWith(sent, answer);
      } catch {
        // polls fail silently; the next one tries again
      } finally {
        inFlight.current = false;
      }
    }, pollMillis);
    return () => {
      clearInterval(countdown);
      clearInterval(poll);
    };
  }, [waiting]);

  const start = async (chosen: string) => {
    setBusy(true);
    provider.current = chosen;
    try {
      const t = await signInRequest<{ id: string; proof: string; slug?: string; url: string; expires?: number }>("start", { provider: chosen });
      const given = Number(t.expires);
      const expires = given && Number.isFinite(given) ? given : Date.now() + defaultTicketMillis;
      ticket.current = { id: t.id, proof: t.proof, expires };
      setSlug(t.slug || randomSlug());
      setRemaining(Math.max(1, Math.ceil((expires - Date.now()) / 1000)));
      if (insideShell()) {
        await invokeCommand("register_login").catch(() => {});
        await invokeCommand("external", { link: t.url });
      } else {
        window.open(t.url, "_blank", "noopener,noreferrer");
      }
      setWaiting(true);
    } catch (error) {
      cancel();
      showToast(error);
    } finally {
      setBusy(false);
    }
  };

  const submit = (event: Event) => {
    event.preventDefault();
    if (busy) return;
    if (waiting) void finishWithCode(code);
    else void start("sso");
  };

  if (waiting) {
    return (
      <form class="authForm browser" onSubmit={submit}>
        <h1>Ожидание входа…</h1>
        <p class="muted">Подтвердите вход в открывшемся браузере — плеер примет сессию автоматически.</p>
        <div class="slugBox">
          <span>
            <Spinner /> {"/" + slug + "/"}
          </span>
          <span class="time">{formatRemaining(remaining)}</span>
        </div>
        <button type="button" class="soft" disabled={busy} onClick={() => void start(provider.current)}>
          Создать новую ссылку <ArrowIcon />
        </button>
        <details>
          <summary>Ввести резервный код вручную</summary>
          <input
            name="code"
            autoComplete="one-time-code"
            inputMode="numeric"
            placeholder="8 цифр"
            maxLength={8}
            value={code}
            onInput={(e) => {
              const digits = e.currentTarget.value.replace(/[^0-9]/g, "").slice(0, 8);
              e.currentTarget.value = digits;
              setCode(digits);
            }}
          />
          <button type="submit" class="white" disabled={busy || code.length !== 8}>
            Подтвердить
          </button>
        </details>
        <button type="button" class="link" onClick={cancel}>
          Отмена
        </button>
      </form>
    );
  }
  return (
    <form class="authForm browser" onSubmit={submit}>
      <h1>
        Музыка
        <br />в твоём <em>ритме</em>
      </h1>
      <p class="muted">Войдите, чтобы слушать свои подборки и открывать медиатеку на других устройствах.</p>
      <button type="submit" class="white" disabled={busy}>
        Войти через Vellomar {busy ? <Spinner /> : <ArrowIcon />}
      </button>
      <small>
        Почта, <span class="google">G</span> Google и регистрация на <b>{settings.sso_host}</b>
      </small>
      <button type="button" class="soft discordLogin" disabled={busy || discord === false} onClick={() => void start("discord")}>
        <span style={{ color: "#8690ff" }}>◆</span> {discord === false ? "Discord пока недоступен" : "Войти через Discord"}
      </button>
      <button type="button" class="soft guest" onClick={enterAsGuest}>
        Продолжить как гость
      </button>
      <div class="small">
        <button type="button" class="link" onClick={() => openModal("Условия использования")}>
          Условия
        </button>
        <button type="button" class="link" onClick={() => openModal("Конфиденциальность")}>
          Конфиденциальность
        </button>
      </div>
    </form>
  );
}

export function AuthPage() {
  return (
    <div class="auth">
      <div class="signal" aria-hidden="true" />
      <div class="brand">
        <img src="/mark.svg" width={32} height={32} alt="" />
        <span>Vellomar</span>
      </div>
      {isPublicService() ? <BrowserSignIn /> : <PasswordForm />}
    </div>
  );
}
