"""Browser sign-in end to end: the real server, a fake Discord and a fake
single-sign-on service on loopback, and the test acting as the browser."""

import base64
import hashlib
import hmac
import http.client
import http.server
import json
import os
import re
import subprocess
import tempfile
import threading
import time
import urllib.parse

import pytest

from conftest import writes_refused

BUILD = os.environ.get("VL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SERVER = os.path.join(BUILD, "test-bin", "vellomar-server")
SIGNIN = "https://id.vellomar.app/"
DISCORD_ISS = "https://discord.test"
SSO_ISSUER = "https://sso.test"

SLUG = re.compile(r"^[0-9a-f]{16}-[0-9a-f]{8}$")
GONE_USED = "Эта одноразовая ссылка уже была открыта. Повторный переход заблокирован."
GONE_STARTED = "Сеанс входа уже запущен. Повторно открыть ссылку нельзя."
GONE_OLD = "Ссылка устарела (действует 10 минут) или не существует."
GONE_RETURN = "Запрос входа недействителен или время (10 минут) истекло."


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


# ---------------------------------------------------------------- fakes


class FakeDiscord:
    """Authorise, token and current-user endpoints of a Discord stand-in."""

    def __init__(self):
        self.codes = {}  # code -> (challenge, redirect_uri)
        self.users = {}  # access token -> user record
        self.next_user = {"id": "4242", "username": "bob"}
        self.token_mode = "ok"  # ok, redirect, slow
        self.user_mode = "ok"  # ok, huge
        self.token_forms = []
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, status, body=b"", headers=()):
                self.send_response(status)
                for k, v in headers:
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                q = dict(urllib.parse.parse_qsl(url.query))
                if url.path == "/oauth2/authorize":
                    code = os.urandom(8).hex()
                    fake.codes[code] = (q["code_challenge"], q["redirect_uri"], dict(fake.next_user))
                    back = q["redirect_uri"] + "?" + urllib.parse.urlencode(
                        {"code": code, "state": q["state"], "iss": DISCORD_ISS})
                    return self.answer(302, headers=[("Location", back)])
                if url.path == "/api/v10/users/@me":
                    token = self.headers.get("Authorization", "").removeprefix("Bearer ")
                    user = fake.users.get(token)
                    if not user:
                        return self.answer(401, b'{"message":"401: Unauthorized"}')
                    if fake.user_mode == "huge":
                        user = dict(user, bio="x" * 70000)
                    return self.answer(200, json.dumps(user).encode(), [("Content-Type", "application/json")])
                self.answer(404)

            def do_POST(self):
                form = dict(urllib.parse.parse_qsl(self.rfile.read(int(self.headers["Content-Length"])).decode()))
                fake.token_forms.append(form)
                if fake.token_mode == "redirect":
                    return self.answer(307, headers=[("Location", "/api/oauth2/token2")])
                if fake.token_mode == "slow":
                    time.sleep(8)
                entry = fake.codes.pop(form.get("code"), None)
                verifier = form.get("code_verifier", "")
                if not entry or b64url(hashlib.sha256(verifier.encode()).digest()) != entry[0] \
                        or form.get("redirect_uri") != entry[1]:
                    return self.answer(400, b'{"error":"invalid_grant"}')
                token = os.urandom(8).hex()
                fake.users[token] = entry[2]
                # Upper-case key: answers are read without regard to letter case.
                self.answer(200, json.dumps({"Access_Token": token, "token_type": "Bearer"}).encode())

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()


class SsoKey:
    """An RSA key made for the test, and tokens signed with it."""

    def __init__(self, folder, name="sso"):
        self.private = os.path.join(folder, name + ".key")
        self.public = os.path.join(folder, name + ".pub")
        subprocess.run(["openssl", "genrsa", "-out", self.private, "2048"], check=True, capture_output=True)
        subprocess.run(["openssl", "rsa", "-in", self.private, "-pubout", "-out", self.public],
                       check=True, capture_output=True)

    def sign(self, claims, header=None):
        head = b64url(json.dumps(header or {"alg": "RS256", "typ": "JWT"}).encode())
        body = b64url(json.dumps(claims).encode())
        signing_input = (head + "." + body).encode()
        sig = subprocess.run(["openssl", "dgst", "-sha256", "-sign", self.private], input=signing_input,
                             check=True, capture_output=True).stdout
        return head + "." + body + "." + b64url(sig)


def claims(state, **over):
    c = {"sub": "sso-77", "type": "sso", "state": state, "preferred_username": "bob",
         "exp": int(time.time()) + 300, "aud": urllib.parse.urlsplit(SIGNIN).hostname, "iss": SSO_ISSUER}
    c.update(over)
    return {k: v for k, v in c.items() if v is not None}


# ---------------------------------------------------------------- server


class Server:
    def __init__(self, env):
        self.folder = tempfile.mkdtemp()
        full = dict(os.environ, VELLOMAR_DATA=os.path.join(self.folder, "data"), VELLOMAR_ADDR="127.0.0.1:0")
        full.update(env)
        self.proc = subprocess.Popen([SERVER], env=full, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        assert line.startswith("http://127.0.0.1:"), line
        self.port = int(line.strip().rsplit(":", 1)[1])

    def close(self):
        self.proc.kill()
        self.proc.wait()

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        data = None if body is None else (body if isinstance(body, (bytes, str)) else json.dumps(body))
        conn.request(method, path, body=data, headers=headers or {})
        r = conn.getresponse()
        out = (r.status, r.getheaders(), r.read().decode())
        conn.close()
        return Answer(*out)

    def post(self, route, body):
        return self.request("POST", "/music/" + route, body, {"Content-Type": "application/json"})


class Answer:
    def __init__(self, status, headers, text):
        self.status = status
        self.headers = headers
        self.text = text

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def headers_named(self, name):
        return [v for k, v in self.headers if k.lower() == name.lower()]

    def json(self):
        return json.loads(self.text)


def assert_refusal(answer, status, text):
    assert (answer.status, answer.text) == (status, text + "\n")
    assert answer.header("Content-Type") == "text/plain; charset=utf-8"
    assert answer.header("X-Content-Type-Options") == "nosniff"


def assert_gone(answer, text):
    assert answer.status == 410, answer.text
    assert "<p>" + text + "</p>" in answer.text
    assert "<title>Ссылка недействительна · Vellomar</title>" in answer.text
    assert answer.header("Cache-Control") == "no-store, no-cache, must-revalidate"
    assert answer.header("Pragma") == "no-cache"
    assert re.fullmatch(r"default-src 'none'; style-src 'nonce-[0-9a-f]{24}'; frame-ancestors 'none'; "
                        r"base-uri 'none'", answer.header("Content-Security-Policy"))
    assert answer.header("Referrer-Policy") == "no-referrer"


def discord_env(discord):
    return {
        "VL_SETTING_DISCORD_AUTHORIZE_URL": discord.base + "/oauth2/authorize",
        "VL_SETTING_DISCORD_TOKEN_URL": discord.base + "/api/oauth2/token",
        "VL_SETTING_DISCORD_USER_URL": discord.base + "/api/v10/users/@me",
        "VL_SETTING_DISCORD_ISSUER": DISCORD_ISS,
        "VL_SETTING_SIGNIN_BASE": SIGNIN.rstrip("/"),
    }


@pytest.fixture(scope="module")
def world():
    discord = FakeDiscord()
    folder = tempfile.mkdtemp()
    key = SsoKey(folder)
    server = Server(dict(discord_env(discord), SSO_PUBLIC_KEY=key.public,
                         VL_SETTING_SSO_AUTHORIZE_URL="https://sso.test/api/auth/go",
                         VL_SETTING_SSO_ISSUER=SSO_ISSUER))
    yield server, discord, key, folder
    server.close()
    discord.close()


# ---------------------------------------------------------------- the road


def start(server, provider):
    r = server.post("start", {"provider": provider})
    assert r.status == 200, r.text
    t = r.json()
    assert list(t) == ["id", "proof", "slug", "url", "expires"]
    assert SLUG.match(t["slug"]) and t["url"] == SIGNIN + t["slug"] + "/"
    assert abs(t["expires"] - (time.time() * 1000 + 600000)) < 60000
    return t


def open_link(server, ticket):
    r = server.request("GET", "/" + ticket["slug"] + "/")
    assert r.status == 302, r.text
    cookie = r.header("Set-Cookie")
    m = re.fullmatch(r"__Host-vl-music=([0-9a-f]{48}); Path=/; Max-Age=600; HttpOnly; Secure; SameSite=Lax", cookie)
    assert m, cookie
    assert r.header("Referrer-Policy") == "no-referrer"
    assert r.header("Cache-Control") == "no-store"
    return r.header("Location"), "__Host-vl-music=" + m.group(1)


def local(address):
    """The server-local part of an address on the public sign-in host."""
    assert address.startswith(SIGNIN), address
    return "/" + address[len(SIGNIN):]


def discord_return(server, discord, location, cookie):
    """The browser at Discord: authorise, then come back to the server."""
    u = urllib.parse.urlsplit(location)
    conn = http.client.HTTPConnection(u.hostname, u.port)
    conn.request("GET", u.path + "?" + u.query)
    back = conn.getresponse().getheader("Location")
    conn.close()
    return server.request("GET", local(back), headers={"Cookie": cookie})


def confirm_page(server, view_location):
    r = server.request("GET", local(view_location))
    assert r.status == 200, r.text
    m = re.search(r'vellomar://login\?id=([0-9a-f]{48})&amp;code=([0-9]{8})"', r.text)
    assert m, r.text
    assert "● СЕССИЯ ПОДТВЕРЖДЕНА" in r.text and "<title>Вход подтверждён · Vellomar</title>" in r.text
    assert re.fullmatch(r"default-src 'none'; style-src 'nonce-([0-9a-f]{24})'; script-src 'nonce-\1'; "
                        r"frame-ancestors 'none'; base-uri 'none'", r.header("Content-Security-Policy"))
    assert r.header("Cache-Control") == "no-store, no-cache, must-revalidate"
    return m.group(1), m.group(2)


def sign_in_with_discord(server, discord, user):
    discord.next_user = user
    t = start(server, "discord")
    location, cookie = open_link(server, t)
    r = discord_return(server, discord, location, cookie)
    assert r.status == 302, r.text
    _, code = confirm_page(server, r.header("Location"))
    grant = server.post("finish", {"id": t["id"], "proof": t["proof"], "code": code})
    assert grant.status == 200, grant.text
    return grant.json()


def test_providers_flags(world):
    server, *_ = world
    r = server.request("GET", "/music/providers")
    assert r.status == 200 and r.json() == {"discord": True, "sso": True}


def test_discord_road_with_wrong_codes_then_the_right_one(world):
    server, discord, *_ = world
    discord.next_user = {"id": "1001", "username": "Carol"}
    t = start(server, "discord")
    waiting = server.post("finish", {"id": t["id"], "proof": t["proof"]})
    assert waiting.status == 200 and waiting.json() == {"waiting": True, "expires": t["expires"]}

    location, cookie = open_link(server, t)
    target = urllib.parse.urlsplit(location)
    assert target.path == "/oauth2/authorize"
    keys = [k for k, _ in urllib.parse.parse_qsl(target.query)]
    assert keys == sorted(keys) and keys[-1] == "state"
    q = dict(urllib.parse.parse_qsl(target.query))
    assert q["state"] == t["id"] and q["code_challenge_method"] == "S256" and q["scope"] == "identify"
    assert q["redirect_uri"] == SIGNIN + "music/discord/callback" and q["response_type"] == "code"
    assert_gone(server.request("GET", "/" + t["slug"]), GONE_USED)

    r = discord_return(server, discord, location, cookie)
    assert r.status == 302, r.text
    form = discord.token_forms[-1]
    assert form["grant_type"] == "authorization_code" and "client_secret" not in form
    view = r.header("Location")
    assert SLUG.match(local(view).strip("/"))

    attempt_id, code = confirm_page(server, view)
    assert attempt_id == t["id"]
    assert server.request("GET", local(view)).status == 410, "the page is shown once"

    assert server.post("finish", {"id": t["id"], "proof": t["proof"]}).json()["waiting"] is True
    wrong = "00000000" if code != "00000000" else "00000001"
    for _ in range(4):
        assert_refusal(server.post("finish", {"id": t["id"], "proof": t["proof"], "code": wrong}), 401,
                       "Код не подошёл")
    grant = server.post("finish", {"id": t["id"], "proof": t["proof"], "code": code})
    assert grant.status == 200, grant.text
    g = grant.json()
    assert list(g) == ["shared", "name", "provider", "storageID", "mail", "token", "recovery", "library",
                       "profile", "external"]
    assert (g["name"], g["provider"], g["external"], g["mail"], g["recovery"]) == ("carol", "discord", True, "", "")
    assert re.fullmatch(r"[0-9a-f]{48}", g["token"])
    # The token opens the bearer gate: an unknown route is 404 after it, 401 before.
    assert server.request("GET", "/no-such-route", headers={"Authorization": g["token"]}).status == 404
    assert_refusal(server.post("finish", {"id": t["id"], "proof": t["proof"], "code": code}), 401,
                   "Запрос входа истёк")

    again = sign_in_with_discord(server, discord, {"id": "1001", "username": "someone-else"})
    assert (again["name"], again["storageID"]) == (g["name"], g["storageID"])
    assert again["token"] != g["token"]


def test_fifth_wrong_code_drops_the_attempt(world):
    server, discord, *_ = world
    discord.next_user = {"id": "1002", "username": "dave"}
    t = start(server, "discord")
    location, cookie = open_link(server, t)
    view = discord_return(server, discord, location, cookie).header("Location")
    _, code = confirm_page(server, view)
    wrong = "00000000" if code != "00000000" else "00000001"
    for _ in range(5):
        assert_refusal(server.post("finish", {"id": t["id"], "proof": t["proof"], "code": wrong}), 401,
                       "Код не подошёл")
    assert_refusal(server.post("finish", {"id": t["id"], "proof": t["proof"], "code": code}), 401,
                   "Запрос входа истёк")


def test_taken_or_missing_discord_names_get_a_handle(world):
    server, discord, *_ = world
    first = sign_in_with_discord(server, discord, {"id": "2001", "username": "erin"})
    assert first["name"] == "erin"
    taken = sign_in_with_discord(server, discord, {"id": "2002", "username": "erin"})
    assert re.fullmatch(r"erin_[0-9a-f]{6}", taken["name"])
    nameless = sign_in_with_discord(server, discord, {"id": "2003"})
    assert re.fullmatch(r"listener_[0-9a-f]{6}", nameless["name"])


def test_sso_road(world):
    server, _, key, _ = world
    t = start(server, "sso")
    location, cookie = open_link(server, t)
    assert location == "https://sso.test/api/auth/go?" + urllib.parse.urlencode(
        {"redirect": SIGNIN + "music/sso/callback?state=" + t["id"], "via": "token"})
    token = key.sign(claims(t["id"]))
    r = server.request("GET", "/music/sso/callback?" + urllib.parse.urlencode({"state": t["id"], "sso_token": token}),
                       headers={"Cookie": "other=1; " + cookie})
    assert r.status == 302, r.text
    _, code = confirm_page(server, r.header("Location"))
    assert_refusal(server.post("finish", {"id": t["id"], "proof": t["proof"], "code": "0000000"
                                          if code == "00000000" else "00000000"}), 401, "Код не подошёл")
    g = server.post("finish", {"id": t["id"], "proof": t["proof"], "code": code}).json()
    assert (g["provider"], g["external"], g["name"]) == ("sso", True, "bob")


def sso_attempt_at_provider(server):
    t = start(server, "sso")
    _, cookie = open_link(server, t)
    return t, cookie


def sso_return(server, t, cookie, token):
    return server.request("GET", "/music/sso/callback?" + urllib.parse.urlencode(
        {"state": t["id"], "sso_token": token}), headers={"Cookie": cookie})


def test_bad_sso_tokens_fail_the_provider_step(world):
    server, _, key, folder = world
    other = SsoKey(folder, "other")

    def hs256(state):
        head = b64url(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
        body = b64url(json.dumps(claims(state)).encode())
        secret = open(key.public, "rb").read()
        mac = hmac.new(secret, (head + "." + body).encode(), hashlib.sha256).digest()
        return head + "." + body + "." + b64url(mac)

    cases = {
        "HS256": hs256,
        "none": lambda s: b64url(b'{"alg":"none"}') + "." + b64url(json.dumps(claims(s)).encode()) + ".",
        "another key": lambda s: other.sign(claims(s)),
        "expired": lambda s: key.sign(claims(s, exp=int(time.time()) - 5)),
        "no exp": lambda s: key.sign(claims(s, exp=None)),
        "foreign audience": lambda s: key.sign(claims(s, aud="evil.test")),
        "foreign issuer": lambda s: key.sign(claims(s, iss="https://evil.test")),
        "type not sso": lambda s: key.sign(claims(s, type="user")),
        "another attempt": lambda s: key.sign(claims("0" * 48)),
    }
    for name, make in cases.items():
        t, cookie = sso_attempt_at_provider(server)
        r = sso_return(server, t, cookie, make(t["id"]))
        assert (r.status, r.text) == (401, "Вход не подтверждён\n"), name
        assert r.header("Referrer-Policy") == "no-referrer", name
        assert_refusal(server.post("finish", {"id": t["id"], "proof": t["proof"]}), 401,
                       "Вход отменён или не подтверждён")
        assert_refusal(server.post("finish", {"id": t["id"], "proof": t["proof"]}), 401, "Запрос входа истёк")

    audiences = {"aud as a list": [urllib.parse.urlsplit(SIGNIN).hostname, "x"]}
    for name, aud in audiences.items():
        t, cookie = sso_attempt_at_provider(server)
        assert sso_return(server, t, cookie, key.sign(claims(t["id"], aud=aud))).status == 302, name


def test_sso_key_is_read_at_every_sign_on(world):
    server, _, key, folder = world
    t, cookie = sso_attempt_at_provider(server)
    replacement = SsoKey(folder, "rotated")
    saved = open(key.public, "rb").read()
    try:
        with open(key.public, "wb") as f:
            f.write(open(replacement.public, "rb").read())
        assert sso_return(server, t, cookie, replacement.sign(claims(t["id"]))).status == 302
    finally:
        with open(key.public, "wb") as f:
            f.write(saved)


def test_browser_refusals(world):
    server, discord, *_ = world
    t = start(server, "discord")
    location, cookie = open_link(server, t)
    u = urllib.parse.urlsplit(location)
    conn = http.client.HTTPConnection(u.hostname, u.port)
    conn.request("GET", u.path + "?" + u.query)
    back = urllib.parse.urlsplit(conn.getresponse().getheader("Location"))
    conn.close()
    q = dict(urllib.parse.parse_qsl(back.query))

    def callback(params, cookie_header=cookie, path="/music/discord/callback"):
        headers = {"Cookie": cookie_header} if cookie_header else {}
        return server.request("GET", path + "?" + urllib.parse.urlencode(params), headers=headers)

    assert_gone(callback(q, cookie_header=None), GONE_RETURN)
    assert_gone(callback(q, cookie_header="__Host-vl-music=" + "0" * 48), GONE_RETURN)
    assert_gone(callback(q, path="/music/sso/callback"), GONE_RETURN)
    assert_gone(callback(dict(q, state="f" * 48)), GONE_RETURN)
    for iss in (None, "https://discord.test/", "https://evil.test"):
        params = {k: v for k, v in q.items() if k != "iss"}
        if iss:
            params["iss"] = iss
        r = callback(params)
        assert_refusal(r, 400, "Не удалось проверить источник ответа Discord")
        assert r.header("Referrer-Policy") == "no-referrer"

    # Without a code Discord reported a refusal: the provider step fails.
    r = callback({"state": q["state"], "iss": DISCORD_ISS, "error": "access_denied"})
    assert_refusal(r, 401, "Вход не подтверждён")
    assert_gone(callback(q), GONE_RETURN)
    assert_refusal(server.post("finish", {"id": t["id"], "proof": t["proof"]}), 401,
                   "Вход отменён или не подтверждён")

    assert_gone(server.request("GET", "/0000000000000000-00000000/"), GONE_OLD)
    assert_gone(server.request("GET", "/music/open?id=" + t["id"]), "Ссылка устарела или уже была использована.")

    t2 = start(server, "discord")
    link = server.post("link", {"id": t2["id"], "proof": t2["proof"]})
    assert link.status == 200 and list(link.json()) == ["slug", "url", "expires"]
    open_link(server, t2)
    second = link.json()["slug"]
    if second != t2["slug"]:
        assert_gone(server.request("GET", "/" + second + "/"), GONE_STARTED)
    assert_refusal(server.post("link", {"id": t2["id"], "proof": t2["proof"]}), 410,
                   "Ссылка входа истекла или уже открыта")


def test_discord_answers_that_fail(world):
    server, discord, *_ = world
    # A redirect is not followed, a user answer over 64 KiB is cut, and the
    # whole exchange has 6 s.
    for mode, field in (("redirect", "token_mode"), ("huge", "user_mode"), ("slow", "token_mode")):
        setattr(discord, field, mode)
        try:
            discord.next_user = {"id": "3001", "username": "frank"}
            t = start(server, "discord")
            location, cookie = open_link(server, t)
            r = discord_return(server, discord, location, cookie)
            assert_refusal(r, 401, "Вход не подтверждён")
        finally:
            discord.token_mode = discord.user_mode = "ok"


def test_client_route_refusals(world):
    server, *_ = world
    t = start(server, "discord")
    cases = [
        ("POST", "/music/start", {"provider": "Discord"}, 503, "Этот способ входа ещё не подключён на сервере"),
        ("POST", "/music/finish", {"id": t["id"], "proof": "0" * 48}, 401, "Запрос входа истёк"),
        ("POST", "/music/finish", {"id": "x", "proof": t["proof"]}, 401, "Запрос входа истёк"),
        ("POST", "/music/other", {}, 401, "Запрос входа истёк"),
        ("PUT", "/music/finish", {"id": t["id"], "proof": t["proof"]}, 401, "Запрос входа истёк"),
        ("POST", "/" + t["slug"], {}, 401, "Запрос входа истёк"),
        ("POST", "/music/finish", {"id": t["id"], "extra": 1}, 400, "Некорректные данные"),
        ("POST", "/music/finish", "{} {}", 400, "Некорректные данные"),
        ("POST", "/music/finish", "", 400, "Некорректные данные"),
    ]
    for method, path, body, status, text in cases:
        assert_refusal(server.request(method, path, body, {"Content-Type": "application/json"}), status, text)


def test_provider_not_configured_and_cap(tmp_path):
    server = Server({"SSO_PUBLIC_KEY": ""})
    try:
        assert server.request("GET", "/music/providers").json() == {"discord": True, "sso": False}
        assert_refusal(server.post("start", {"provider": "sso"}), 503, "Этот способ входа ещё не подключён на сервере")
        for _ in range(2000):
            assert server.post("start", {"provider": "discord"}).status == 200
        assert_refusal(server.post("start", {"provider": "discord"}), 429, "Повторите позже")
        assert_refusal(server.post("start", {"provider": "sso"}), 503, "Этот способ входа ещё не подключён на сервере")
        # Unknown slugs stay cheap with a full table of attempts.
        assert_gone(server.request("GET", "/0123456789abcdef-01234567"), GONE_OLD)
    finally:
        server.close()


def test_older_browser_account_is_renamed_and_a_failed_save_keeps_nothing():
    discord = FakeDiscord()
    folder = tempfile.mkdtemp()
    data = os.path.join(folder, "data")
    os.makedirs(data)
    key = hashlib.sha256(b"discord:5001").hexdigest()
    legacy = "discord_" + key[:16]
    with open(os.path.join(data, "store.json"), "w") as f:
        json.dump({"Users": {legacy: {"Identity": key, "Name": legacy}}}, f)
    server = Server(dict(discord_env(discord), VELLOMAR_DATA=data))
    try:
        g = sign_in_with_discord(server, discord, {"id": "5001", "username": "Gina"})
        assert (g["name"], g["provider"], g["storageID"]) == ("gina", "discord", legacy)
        stored = json.load(open(os.path.join(data, "store.json")))["Users"]
        assert list(stored) == ["gina"] and stored["gina"]["Provider"] == "discord"

        discord.next_user = {"id": "5002", "username": "hank"}
        t = start(server, "discord")
        location, cookie = open_link(server, t)
        _, code = confirm_page(server, discord_return(server, discord, location, cookie).header("Location"))
        with writes_refused(server.proc.pid):
            finish = server.post("finish", {"id": t["id"], "proof": t["proof"], "code": code})
        assert_refusal(finish, 500, "Не удалось сохранить данные")
        again = sign_in_with_discord(server, discord, {"id": "5002", "username": "hank"})
        assert again["name"] == "hank"
        assert sorted(json.load(open(os.path.join(data, "store.json")))["Users"]) == ["gina", "hank"]
    finally:
        server.close()
        discord.close()
