import { isPublicService, loadSignInProviders, signInRequest } from "../../api/client";
import { insideShell, invokeCommand, openExternal, subscribeEvent } from "../../api/host";
import { apiRequest } from "../core/requests";
import { applySession } from "./session";
import type { SessionGrant } from "../core/types";
import { notifyChange, showToast } from "../core/ui_state";

export { isPublicService };

const defaultTicketMillis = 600_000;
const countdownMillis = 1000;
export const pollMillis = 1200;
const expiredText = "Время одноразовой сессии входа истекло (10 минут)";
const waitingText = "Сначала завершите вход в браузере";
const codePattern = /^[0-9]{8}$/;
const codeDigits = 8;

export type PasswordMode = "login" | "register" | "recover";

// The password form's three ways in; a refusal reaches the caller with the server's text.
export async function signInWithPassword(mode: PasswordMode, fields: Record<string, string>): Promise<void> {
  const grant = await apiRequest<SessionGrant>(mode, fields);
  await applySession(grant);
}

export function enterAsGuest(): void {
  void applySession(null);
}

interface Ticket {
  id: string;
  proof: string;
  expires: number;
}

function randomSlug(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return hex.slice(0, 16) + "-" + hex.slice(16);
}

export function remainingSeconds(expires: number, now: number): number {
  return Math.max(0, Math.ceil((expires - now) / 1000));
}

// A deep link is taken only for the attempt this page is waiting on.
export function deepLinkCode(payload: unknown, pendingID: string): string | undefined {
  let url: URL;
  try {
    url = new URL(String(payload));
  } catch {
    return undefined;
  }
  if (url.protocol !== "vellomar:" || url.host !== "login" || url.searchParams.get("id") !== pendingID)
    return undefined;
  return url.searchParams.get("code") ?? "";
}

function isGrant(answer: unknown): answer is SessionGrant {
  return typeof answer === "object" && answer !== null && !(answer as { waiting?: unknown }).waiting;
}

// What the browser sign-in view shows.
interface BrowserSignInView {
  // The providers' answer; only exactly false turns the Discord button off.
  discord: unknown;
  waiting: boolean;
  busy: boolean;
  slug: string;
  remaining: number;
  code: string;
}

// One showing of the browser sign-in: opened when the view appears, closed when
// it goes. Answers that arrive for an earlier showing or ticket are dropped.
interface Showing extends BrowserSignInView {
  ticket: Ticket | null;
  inFlight: boolean;
  provider: string;
  open: boolean;
  timers: ReturnType<typeof setInterval>[];
}

function newShowing(open: boolean): Showing {
  return {
    discord: undefined,
    waiting: false,
    busy: false,
    slug: "",
    remaining: 600,
    code: "",
    ticket: null,
    inFlight: false,
    provider: "sso",
    open,
    timers: [],
  };
}

let showing = newShowing(false);

export function browserSignIn(): Readonly<BrowserSignInView> {
  return showing;
}

function changed(s: Showing): void {
  if (s === showing) notifyChange();
}

function setWaiting(s: Showing, on: boolean): void {
  if (on && s.timers.length === 0)
    s.timers = [setInterval(() => countdown(s), countdownMillis), setInterval(() => void poll(s), pollMillis)];
  if (!on) stopTimers(s);
  s.waiting = on;
}

function stopTimers(s: Showing): void {
  for (const timer of s.timers) clearInterval(timer);
  s.timers = [];
}

function cancel(s: Showing): void {
  s.ticket = null;
  setWaiting(s, false);
  s.busy = false;
  s.code = "";
  changed(s);
}

function finishWith(s: Showing, sent: Ticket, grant: SessionGrant): void {
  if (s.ticket !== sent) return;
  s.ticket = null;
  if (insideShell()) invokeCommand("focus_window").catch(() => {});
  void applySession(grant);
}

async function finishWithCode(s: Showing, typed: string): Promise<void> {
  const sent = s.ticket;
  if (!sent || s.inFlight || (typed !== "" && !codePattern.test(typed))) return;
  s.inFlight = true;
  s.busy = true;
  changed(s);
  try {
    const answer = await signInRequest("finish", { id: sent.id, proof: sent.proof, code: typed });
    if (s.ticket !== sent) return;
    if (isGrant(answer)) finishWith(s, sent, answer);
    else showToast(waitingText);
  } catch (error) {
    showToast(error);
  } finally {
    s.inFlight = false;
    if (s.open) {
      s.busy = false;
      changed(s);
    }
  }
}

function countdown(s: Showing): void {
  const pending = s.ticket;
  if (!pending) return;
  const left = remainingSeconds(pending.expires, Date.now());
  s.remaining = left;
  s.slug = randomSlug();
  changed(s);
  if (left === 0) {
    cancel(s);
    showToast(expiredText);
  }
}

// Polls fail silently; the next one tries again.
async function poll(s: Showing): Promise<void> {
  const sent = s.ticket;
  if (!sent || s.inFlight || Date.now() >= sent.expires) return;
  s.inFlight = true;
  try {
    const answer = await signInRequest("finish", { id: sent.id, proof: sent.proof });
    if (s.ticket === sent && isGrant(answer) && answer.token) finishWith(s, sent, answer);
  } catch {
    // the next poll tries again
  } finally {
    s.inFlight = false;
  }
}

// Starts a showing: asks which providers exist and, inside the shell, takes
// the deep links that come back. The returned operation ends it.
export function openBrowserSignIn(): () => void {
  closeShowing(showing);
  const s = newShowing(true);
  showing = s;
  const controller = new AbortController();
  loadSignInProviders(controller.signal)
    .then((answer) => {
      if (answer && typeof answer === "object" && "discord" in answer) {
        s.discord = answer.discord;
        changed(s);
      }
    })
    .catch(() => {});
  const unlisten = insideShell()
    ? subscribeEvent("login-return", (payload) => {
        const pending = s.ticket;
        if (!pending) return;
        const linkCode = deepLinkCode(payload, pending.id);
        if (linkCode !== undefined) void finishWithCode(s, linkCode);
      })
    : () => {};
  notifyChange();
  return () => {
    controller.abort();
    unlisten();
    closeShowing(s);
  };
}

function closeShowing(s: Showing): void {
  s.open = false;
  s.ticket = null;
  stopTimers(s);
  if (s === showing) showing = newShowing(false);
}

// Opens a sign-in link in the browser; without a provider, the last one again.
export async function startBrowserSignIn(provider = showing.provider): Promise<void> {
  const s = showing;
  s.busy = true;
  s.provider = provider;
  changed(s);
  try {
    const t = await signInRequest<{ id: string; proof: string; slug?: string; url: string; expires?: number }>(
      "start",
      { provider },
    );
    const given = Number(t.expires);
    const expires = given && Number.isFinite(given) ? given : Date.now() + defaultTicketMillis;
    s.ticket = { id: t.id, proof: t.proof, expires };
    s.slug = t.slug || randomSlug();
    s.remaining = Math.max(1, Math.ceil((expires - Date.now()) / 1000));
    changed(s);
    if (insideShell()) await invokeCommand("register_login").catch(() => {});
    await openExternal(t.url);
    setWaiting(s, true);
  } catch (error) {
    cancel(s);
    showToast(error);
  } finally {
    s.busy = false;
    changed(s);
  }
}

// Enter or a submit button: the typed code while waiting, else a new start.
export function submitBrowserSignIn(): void {
  const s = showing;
  if (s.busy) return;
  if (s.waiting) void finishWithCode(s, s.code);
  else void startBrowserSignIn("sso");
}

export function cancelBrowserSignIn(): void {
  cancel(showing);
}

// Keeps the digits of a typed code, at most eight; the field shows what is kept.
export function typeSignInCode(text: string): string {
  const digits = text.replace(/[^0-9]/g, "").slice(0, codeDigits);
  showing.code = digits;
  changed(showing);
  return digits;
}
