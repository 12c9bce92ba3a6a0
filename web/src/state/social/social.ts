import { loadSharedList, resetSharedAccess } from "../library/catalog";
import { clearPreload } from "../player/preload";
import { tr } from "../core/i18n";
import { confirmQuestion } from "../library/library";
import { apiRequest } from "../core/requests";
import { applyTransport } from "../shell/transport";
import type { Listener, Message, SocialFeed, Theme } from "../core/types";
import { notifyChange, openPage, showToast, state } from "../core/ui_state";

export const socialRefreshMillis = 5000;
export const socialPages = ["profile", "chat", "settings", "library"];
const guestSocialText = "Войдите в аккаунт для общения";

type Raw = Record<string, unknown>;
const isRecord = (v: unknown): v is Raw => typeof v === "object" && v !== null && !Array.isArray(v);
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const text = (v: unknown) => (typeof v === "string" ? v : "");
const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function listener(v: unknown): Listener | undefined {
  return isRecord(v) && typeof v.Name === "string"
    ? { Name: v.Name, Count: count(v.Count), Seconds: count(v.Seconds) }
    : undefined;
}
function message(v: unknown): Message | undefined {
  return isRecord(v) && typeof v.Name === "string"
    ? { Name: v.Name, Text: text(v.Text), Room: text(v.Room), At: count(v.At) }
    : undefined;
}
function theme(v: unknown): Theme | undefined {
  return isRecord(v) && typeof v.Name === "string"
    ? { Name: v.Name, Author: text(v.Author), Palette: text(v.Palette), Downloads: count(v.Downloads) }
    : undefined;
}
const defined = <T>(v: T | undefined): v is T => v !== undefined;

// Lists the server never filled arrive as null; readers get empty lists and
// only entries of the expected shape.
export function normaliseFeed(feed: unknown): SocialFeed {
  const f = isRecord(feed) ? feed : {};
  const normalised: SocialFeed = {
    all: listOf(f.all).map(listener).filter(defined),
    friends: listOf(f.friends).filter((n): n is string => typeof n === "string"),
    messages: listOf(f.messages).map(message).filter(defined),
    monthly: listOf(f.monthly).map(listener).filter(defined),
    requests: listOf(f.requests).filter((n): n is string => typeof n === "string"),
    themes: listOf(f.themes).map(theme).filter(defined),
  };
  if (typeof f.shared === "boolean") normalised.shared = f.shared;
  return normalised;
}

// Answers may arrive out of order: each call takes a number when it is sent and
// an answer counts only when it is newer than the last one applied, so a stale
// poll never hides a change or flips shared access back.
let sentCalls = 0;
let appliedCall = 0;
let pollInFlight: Promise<boolean> | undefined;

// The last feed applied, as text: a poll that brings nothing new renders nothing.
let appliedText = "";

function applyFeed(feed: SocialFeed): void {
  const text = JSON.stringify(feed);
  const flips = feed.shared !== undefined && feed.shared !== state.shared;
  if (text === appliedText && !flips) return;
  appliedText = text;
  if (feed.shared === true && !state.shared) {
    state.shared = true;
    applyTransport().catch(showToast);
    loadSharedList(true).catch(showToast);
  } else if (feed.shared === false && state.shared) {
    clearPreload();
    resetSharedAccess();
    applyTransport().catch(showToast);
    if (state.tab === 4) state.tab = 1;
  }
  state.social = feed;
  notifyChange();
}

async function send(action?: { Kind: string; Value: string; Room: string }): Promise<boolean> {
  const number = ++sentCalls;
  const answer = await (action ? apiRequest("social", action) : apiRequest("social"));
  if (number > appliedCall) {
    appliedCall = number;
    applyFeed(normaliseFeed(answer));
  }
  return true;
}

// Reads the feed (no kind) or sends one action; a guest sends nothing, and the
// answer says whether anything was sent.
export function postSocial(kind?: string, value = "", room = ""): Promise<boolean> {
  if (state.token === "") {
    if (kind !== undefined) showToast(guestSocialText);
    return Promise.resolve(false);
  }
  if (kind !== undefined) return send({ Kind: kind, Value: value, Room: room });
  pollInFlight ??= send().finally(() => {
    pollInFlight = undefined;
  });
  return pollInFlight;
}

// Seconds of listening as the boards show them.
export function listenTime(seconds: number): string {
  if (seconds >= 3600) return (seconds / 3600).toFixed(1) + " ч";
  if (seconds >= 60) return Math.round(seconds / 60) + " мин";
  return seconds + " сек";
}

// Asks first; nothing is sent when the user says no.
export async function unfriend(name: string): Promise<void> {
  if (!confirmQuestion(tr("Удалить из друзей @", "Remove friend @") + name + "?")) return;
  await postSocial("unfriend", name);
}

export async function leaveRoom(): Promise<void> {
  await postSocial("leave", state.room, state.room);
  openPage("profile");
}

export function sendMessage(text: string): Promise<boolean> {
  return postSocial("message", text, state.room);
}

export async function addFriend(login: string): Promise<void> {
  if (await postSocial("friend", login)) showToast("Заявка отправлена");
}

export async function createRoom(name: string): Promise<void> {
  if (await postSocial("create", name)) openChat(name);
}

export function openChat(room: string): void {
  state.room = room;
  openPage("chat");
}

export function resetSocialForTests(): void {
  appliedText = "";
  sentCalls = 0;
  appliedCall = 0;
  pollInFlight = undefined;
}
