import { useEffect, useState } from "preact/hooks";
import { ArrowIcon, DiscordIcon, GoogleIcon, Spinner } from "../components/icons";
import { SignalCanvas } from "../components/signal_canvas";
import { useUiVersion } from "../components/ui_version";
import { settings } from "../settings";
import { Dialogs } from "../state/core/names";
import {
  browserSignIn,
  cancelBrowserSignIn,
  enterAsGuest,
  isPublicService,
  openBrowserSignIn,
  signInWithPassword,
  startBrowserSignIn,
  submitBrowserSignIn,
  typeSignInCode,
  type PasswordMode,
} from "../state/account/signin";
import { openModal } from "../state/core/ui_state";
import "../styles/auth.css";

const modes: Record<PasswordMode, { heading: string; text: string; login: string; password: string; submit: string }> =
  {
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
      <button type="button" class="link" onClick={() => openModal(Dialogs.terms)}>
        Условиями использования
      </button>{" "}
      и{" "}
      <button type="button" class="link" onClick={() => openModal(Dialogs.privacy)}>
        Политикой конфиденциальности
      </button>
    </p>
  );
}

function PasswordForm() {
  const [mode, setModeState] = useState<PasswordMode>("login");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const m = modes[mode];
  const setMode = (next: PasswordMode) => {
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
      await signInWithPassword(mode, body);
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
      {mode === "recover" && (
        <input
          name="Secret"
          required
          placeholder="Код восстановления"
          aria-label="Код восстановления"
          autoComplete="off"
        />
      )}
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

export function formatRemaining(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

function BrowserSignIn() {
  useUiVersion();
  useEffect(() => openBrowserSignIn(), []);
  const { discord, waiting, busy, slug, remaining, code } = browserSignIn();
  const submit = (event: Event) => {
    event.preventDefault();
    submitBrowserSignIn();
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
        <button type="button" class="soft" disabled={busy} onClick={() => void startBrowserSignIn()}>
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
              e.currentTarget.value = typeSignInCode(e.currentTarget.value);
            }}
          />
          <button type="submit" class="white" disabled={busy || code.length !== 8}>
            Подтвердить
          </button>
        </details>
        <button type="button" class="link" onClick={cancelBrowserSignIn}>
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
        Почта,{" "}
        <span class="google">
          <GoogleIcon />
        </span>{" "}
        Google и регистрация на <b>{settings.sso_host}</b>
      </small>
      <button
        type="button"
        class="soft discordLogin"
        disabled={busy || discord === false}
        onClick={() => void startBrowserSignIn("discord")}
      >
        <DiscordIcon size={18} color="#8690ff" />{" "}
        {discord === false ? "Discord пока недоступен" : "Войти через Discord"}
      </button>
      <button type="button" class="soft guest" onClick={enterAsGuest}>
        Продолжить как гость
      </button>
      <div class="small">
        <button type="button" class="link" onClick={() => openModal(Dialogs.terms)}>
          Условия
        </button>
        <button type="button" class="link" onClick={() => openModal(Dialogs.privacy)}>
          Конфиденциальность
        </button>
      </div>
    </form>
  );
}

export function AuthPage() {
  return (
    <div class="auth">
      <SignalCanvas frost=".authForm" />
      <div class="brand">
        <img src="/mark.svg" width={32} height={32} alt="" />
        <span>Vellomar</span>
      </div>
      {isPublicService() ? <BrowserSignIn /> : <PasswordForm />}
    </div>
  );
}
