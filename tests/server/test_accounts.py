"""Password sign-in, sessions and the account routes, against the real server."""
import concurrent.futures
import hashlib
import json
import os
import re
import urllib.parse

from accounts_api import Api, refused
from conftest import writes_refused

GRANT = re.compile(
    r'\{"shared":false,"name":"alice","provider":"","storageID":"account-[0-9a-f]{48}","mail":"",'
    r'"token":"[0-9a-f]{48}","recovery":"[0-9a-f]{48}",'
    r'"library":\{"Revision":0,"Artists":null,"Likes":null,"Albums":null,"Tracks":null,"Lists":null,"Privacy":null\},'
    r'"profile":\{"Display":"","Bio":"","Status":"","Accent":"","Background":"",'
    r'"Avatar":\{"ID":"","X":0,"Y":0,"Zoom":0\},"Header":\{"ID":"","X":0,"Y":0,"Zoom":0\},'
    r'"Artwork":\{"ID":"","X":0,"Y":0,"Zoom":0\},"Align":0,"Shape":0,"Size":0,"Shade":0,"Radius":0,"Visible":false\},'
    r'"external":false\}\n'
)

BAD_NAME = "Логин от 3 до 30 символов. Используйте буквы, цифры, точку, дефис или _"
BAD_PASSWORD = "Пароль должен содержать от 8 до 256 байт"
BAD_BODY = "Некорректные данные"
NO_SESSION = "Войдите в аккаунт"


def store_bytes(data):
    path = os.path.join(data, "store.json")
    with open(path, "rb") as f:
        return f.read()


def test_register_login_account_logout(server):
    api = Api(server.base)
    r = api.call("POST", "/register", {"login": "  @Alice ", "password": "password1"})
    assert r.status == 200, r
    assert GRANT.fullmatch(r.text), r.text
    assert r.headers["Content-Type"] == "application/json"
    assert r.headers["Cache-Control"] == "no-store"
    grant = r.json()
    assert list(grant) == ["shared", "name", "provider", "storageID", "mail", "token", "recovery", "library",
                           "profile", "external"]

    again = api.login("ALICE")
    assert again["recovery"] == ""
    assert again["storageID"] == grant["storageID"] and again["token"] != grant["token"]

    # The library route is reached with a bare token or "Bearer T", not with other spellings.
    token = again["token"]
    assert api.call("GET", "/library", headers={"Authorization": token}).status == 200
    for auth in ("bearer " + token, "Bearer" + token, ""):
        refused(api.call("GET", "/library", headers={"Authorization": auth}), 401, NO_SESSION)

    r = api.call("POST", "/account", {"Secret": "password1", "Mail": " A@B.C "}, token=token)
    assert (r.status, r.body) == (200, b'"a@b.c"\n'), r
    by_mail = api.login("a@b.c")
    assert by_mail["name"] == "alice" and by_mail["mail"] == "a@b.c"
    assert api.login(" @A@B.C")["name"] == "alice"
    # Two leading "@" keep one, so the lookup is by e-mail and the name itself is not found.
    refused(api.call("POST", "/login", {"Login": "@@alice", "Password": "password1"}), 401,
            "Проверьте логин и пароль")

    r = api.call("POST", "/logout", {}, token=token)
    assert (r.status, r.body) == (200, b"true\n"), r
    refused(api.call("GET", "/library", token=token), 401, NO_SESSION)
    # Other sessions of the account stay.
    assert api.call("GET", "/library", token=by_mail["token"]).status == 200


def test_refusals_change_nothing(server):
    api = Api(server.base, "127.0.0.2")
    alice = api.register("alice")
    other = Api(server.base, "127.0.0.3").register("bob")
    assert api.call("POST", "/account", {"Secret": "password1", "Mail": "bob@x.y"}, token=other["token"]).status == 200
    before = store_bytes(server.data)

    token = alice["token"]
    long_login = "a" * 255
    cases = [
        # (route, body, token, status, text)
        ("/register", {"Login": "Alice", "Password": "password1"}, None, 409, "Логин занят"),
        ("/register", {"Login": "Гость", "Password": "password1"}, None, 400, BAD_NAME),
        ("/register", {"Login": "ADMIN", "Password": "password1"}, None, 400, BAD_NAME),
        ("/register", {"Login": "discord_0123456789abcdef", "Password": "password1"}, None, 400, BAD_NAME),
        ("/register", {"Login": "ab", "Password": "password1"}, None, 400, BAD_NAME),
        ("/register", {"Login": "я" * 31, "Password": "password1"}, None, 400, BAD_NAME),
        ("/register", {"Login": "x y z", "Password": "password1"}, None, 400, BAD_NAME),
        ("/register", {"Login": "carol", "Password": "7-bytes"}, None, 400, BAD_PASSWORD),
        ("/register", {"Login": "carol", "Password": "p" * 257}, None, 400, BAD_PASSWORD),
        ("/login", {"Login": long_login, "Password": "password1"}, None, 400, BAD_PASSWORD),
        ("/login", {"Login": "alice", "Password": "password2"}, None, 401, "Проверьте логин и пароль"),
        ("/login", {"Login": "nobody", "Password": "password1"}, None, 401, "Проверьте логин и пароль"),
        ("/login", {"Login": "alice", "Password": "password1", "X": 1}, None, 400, BAD_BODY),
        ("/login", [1], None, 400, BAD_BODY),
        ("/recover", {"Login": "alice", "Password": "password3", "Secret": "0" * 48}, None, 401,
         "Проверьте логин и код восстановления"),
        ("/recover", {"Login": "nobody", "Password": "password3", "Secret": alice["recovery"]}, None, 401,
         "Проверьте логин и код восстановления"),
        ("/account", {"Secret": "bad-password", "Mail": "a@b.c"}, token, 403, "Проверьте текущий пароль"),
        ("/account", {"Secret": "password1", "Password": "short"}, token, 400, "Новый пароль от 8 до 256 байт"),
        ("/account", {"Secret": "password1", "Password": "p" * 257}, token, 400, "Новый пароль от 8 до 256 байт"),
        ("/account", {"Secret": "password1", "Mail": "Name <a@b.c>"}, token, 400, "Проверьте почту"),
        ("/account", {"Secret": "password1", "Mail": ""}, token, 400, "Проверьте почту"),
        ("/account", {"Secret": "password1", "Mail": "a" * 250 + "@b.cd"}, token, 400, "Проверьте почту"),
        ("/account", {"Secret": "password1", "Mail": "BOB@x.y"}, token, 409, "Почта уже используется"),
        ("/account", {"Secret": "password1", "Foo": ""}, token, 400, BAD_BODY),
        ("/username", {"Name": "ab"}, token, 400, "Юзернейм: 3–30 символов (a-z, 0-9, ., _, -)"),
        ("/username", {"Name": "ёжик"}, token, 400, "Юзернейм: 3–30 символов (a-z, 0-9, ., _, -)"),
        ("/username", {"Name": "@Admin"}, token, 409, "Этот юзернейм зарезервирован"),
        ("/username", {"Name": "sso_0123456789abcdef"}, token, 409, "Этот юзернейм зарезервирован"),
        ("/username", {"Name": "Bob"}, token, 409, "Юзернейм уже занят"),
        ("/username", {"Name": "x", "Other": 1}, token, 400, BAD_BODY),
        ("/logout", {}, "f" * 48, 401, NO_SESSION),
    ]
    for i, (route, body, tok, status, text) in enumerate(cases):
        # A fresh source address per case keeps the attempt limit out of the way.
        r = Api(server.base, f"127.0.10.{i + 1}").call("POST", route, body, token=tok)
        refused(r, status, text)
    assert store_bytes(server.data) == before
    assert api.login("alice")["mail"] == ""


def test_username_check_and_rename(server):
    api = Api(server.base)
    alice = api.register("alice")
    api.register("bob")
    token = alice["token"]
    checks = [
        ("Admin", {"available": False, "reason": "reserved"}),
        ("discord_0123456789abcdef", {"available": False, "reason": "reserved"}),
        ("  @ALICE", {"available": True, "same": True}),
        ("ab", {"available": False, "reason": "invalid"}),
        ("ёжик", {"available": False, "reason": "invalid"}),
        ("bob", {"available": False, "reason": "taken"}),
        ("new.name", {"available": True}),
        ("", {"available": False, "reason": "invalid"}),
    ]
    for name, want in checks:
        r = api.call("GET", "/username?name=" + urllib.parse.quote(name), token=token)
        assert r.status == 200 and r.json() == want, (name, r)
        assert r.body.endswith(b"\n")
    assert api.call("GET", "/username", token=token).json() == {"available": False, "reason": "invalid"}

    r = api.call("POST", "/username", {"Name": "alice"}, token=token)
    assert (r.status, r.body) == (200, b'{"name":"alice"}\n'), r
    r = api.call("POST", "/username", {"name": " @New.Name "}, token=token)
    assert (r.status, r.body) == (200, b'{"name":"new.name"}\n'), r
    # The caller's token follows the rename; the storage key stays.
    assert api.call("GET", "/username?name=new.name", token=token).json() == {"available": True, "same": True}
    renamed = api.login("new.name")
    assert renamed["storageID"] == alice["storageID"] and renamed["name"] == "new.name"
    refused(api.call("POST", "/login", {"Login": "alice", "Password": "password1"}), 401, "Проверьте логин и пароль")
    # The old name is free again.
    assert api.register("alice")["storageID"] != alice["storageID"]


def test_attempt_limit(server):
    api = Api(server.base, "127.0.0.9")
    Api(server.base, "127.0.0.8").register("alice")
    # Refused by length before counting: these never use up the budget.
    for _ in range(3):
        refused(api.call("POST", "/login", {"Login": "alice", "Password": "short"}), 400, BAD_PASSWORD)
    for _ in range(12):
        refused(api.call("POST", "/login", {"Login": "alice", "Password": "wrong-one"}), 401,
                "Проверьте логин и пароль")
    for route in ("/login", "/register", "/recover"):
        refused(api.call("POST", route, {"Login": "alice", "Password": "password1"}), 429, "Повторите через минуту")
    # The limit is per address.
    assert Api(server.base, "127.0.0.10").login("alice")["name"] == "alice"


def test_recover_ends_old_code_and_sessions(server):
    api = Api(server.base)
    first = api.register("bob")
    second = api.login("bob")
    r = api.call("POST", "/recover", {"Login": "BOB", "Password": "password3", "Secret": first["recovery"]})
    assert r.status == 200, r
    grant = r.json()
    assert re.fullmatch(r"[0-9a-f]{48}", grant["recovery"]) and grant["recovery"] != first["recovery"]
    assert grant["storageID"] == first["storageID"]
    for old in (first["token"], second["token"]):
        refused(api.call("GET", "/library", token=old), 401, NO_SESSION)
    assert api.call("GET", "/library", token=grant["token"]).status == 200
    refused(api.call("POST", "/recover", {"Login": "bob", "Password": "password4", "Secret": first["recovery"]}),
            401, "Проверьте логин и код восстановления")
    refused(api.call("POST", "/login", {"Login": "bob", "Password": "password1"}), 401, "Проверьте логин и пароль")
    assert api.login("bob", "password3")["recovery"] == ""
    # The new code works once more.
    r = api.call("POST", "/recover", {"Login": "bob", "Password": "password5", "Secret": grant["recovery"]})
    assert r.status == 200, r


def test_password_change_keeps_only_the_callers_session(server):
    api = Api(server.base)
    api.register("carol")
    s1 = api.login("carol")["token"]
    s2 = api.login("carol")["token"]
    r = api.call("POST", "/account", {"Secret": "password1", "Password": "password2", "Mail": "c@d.e"}, token=s1)
    assert (r.status, r.body) == (200, b'""\n'), r  # the mail is ignored beside a new password
    assert api.call("GET", "/library", token=s1).status == 200
    refused(api.call("GET", "/library", token=s2), 401, NO_SESSION)
    refused(api.call("POST", "/login", {"Login": "carol", "Password": "password1"}), 401, "Проверьте логин и пароль")
    assert api.login("carol", "password2")["mail"] == ""


def test_public_mode_refuses_password_routes(start_server):
    srv = start_server(env={"VELLOMAR_PUBLIC": "1"})
    api = Api(srv.base)
    for route in ("/login", "/register", "/recover"):
        refused(api.call("POST", route, {"Login": "alice", "Password": "password1"}), 403, "Используйте вход Vellomar")
    assert not os.path.exists(os.path.join(srv.data, "store.json"))


def test_failed_save_keeps_nothing(server):
    api = Api(server.base)
    alice = api.register("alice")
    other = api.login("alice")["token"]
    token = alice["token"]
    before = store_bytes(server.data)
    with writes_refused(server.proc.pid):
        failing = [
            ("POST", "/register", {"Login": "carol", "Password": "password1"}, None),
            ("POST", "/username", {"Name": "new.name"}, token),
            ("POST", "/account", {"Secret": "password1", "Password": "password2"}, token),
            ("POST", "/account", {"Secret": "password1", "Mail": "a@b.c"}, token),
            ("POST", "/recover", {"Login": "alice", "Password": "password2", "Secret": alice["recovery"]}, None),
            ("PUT", "/library", {"Revision": 0, "Artists": ["A"]}, token),
        ]
        for method, route, body, tok in failing:
            refused(api.call(method, route, body, token=tok), 500, "Не удалось сохранить данные")
    assert store_bytes(server.data) == before
    refused(api.call("POST", "/login", {"Login": "carol", "Password": "password1"}), 401, "Проверьте логин и пароль")
    # Nothing of the failed changes is left, and every session still works under the old name.
    for tok in (token, other):
        r = api.call("GET", "/library", token=tok)
        assert r.status == 200 and r.json()["Revision"] == 0, r
    assert api.call("GET", "/username?name=alice", token=token).json() == {"available": True, "same": True}
    grant = api.login("alice")
    assert grant["mail"] == ""
    r = api.call("POST", "/recover", {"Login": "alice", "Password": "password2", "Secret": alice["recovery"]})
    assert r.status == 200, r


def test_accounts_and_libraries_survive_a_restart_sessions_do_not(start_server):
    srv = start_server()
    api = Api(srv.base)
    grant = api.register("dave")
    assert api.call("PUT", "/library", {"Revision": 0, "Artists": ["A"]}, token=grant["token"]).body == b"1\n"
    api.register("erin")
    srv.kill()
    # The grant's "shared" follows the shared catalogue's owner, named by storage key.
    srv = start_server(data=srv.data, env={"VELLOMAR_SHARED_OWNER": grant["storageID"]})
    api = Api(srv.base)
    refused(api.call("GET", "/library", token=grant["token"]), 401, NO_SESSION)
    again = api.login("dave")
    assert again["storageID"] == grant["storageID"] and again["shared"] is True
    assert again["library"]["Revision"] == 1 and again["library"]["Artists"] == ["A"]
    assert api.login("erin")["shared"] is False


def test_older_and_browser_accounts_from_the_store(start_server, data_dir):
    salt = "ab" * 24
    digest = hashlib.pbkdf2_hmac("sha256", b"password1", salt.encode(), 600000).hex()
    users = {
        # From before storage keys: the name is the storage key, and stays so across a rename.
        "old": {"Name": "old", "Salt": salt, "Hash": digest, "Recovery": hashlib.sha256(b"code").hexdigest()},
        "listener_0a1b2c": {"Name": "listener_0a1b2c", "Identity": "c" * 64, "Provider": "discord",
                            "StorageID": "account-" + "d" * 48},
    }
    os.makedirs(data_dir)
    with open(os.path.join(data_dir, "store.json"), "w") as f:
        json.dump({"Users": users}, f)
    srv = start_server()
    api = Api(srv.base)
    grant = api.login("old")
    assert (grant["storageID"], grant["external"], grant["provider"]) == ("old", False, "")
    r = api.call("POST", "/username", {"Name": "newer"}, token=grant["token"])
    assert r.status == 200, r
    assert api.login("newer")["storageID"] == "old"
    stored = json.loads(store_bytes(srv.data))["Users"]["newer"]
    assert stored["StorageID"] == "old" and stored["MediaOwner"] == hashlib.sha256(b"old").hexdigest()[:16]

    # A browser account has no password and no recovery code.
    refused(api.call("POST", "/login", {"Login": "listener_0a1b2c", "Password": "password1"}), 401,
            "Проверьте логин и пароль")
    refused(api.call("POST", "/recover", {"Login": "listener_0a1b2c", "Password": "password1", "Secret": ""}), 401,
            "Проверьте логин и код восстановления")
    # The recovery code of the older account still works.
    r = api.call("POST", "/recover", {"Login": "newer", "Password": "password2", "Secret": "code"})
    assert r.status == 200 and r.json()["storageID"] == "old", r


def test_password_guesses_through_a_stolen_token(server):
    """200 concurrent account changes with wrong current passwords from one
    signed-in account: other users' reads and logins are answered meanwhile,
    at most 12 guesses are hashed, and the account's budget holds whatever
    address the next guess comes from."""
    thief = Api(server.base, "127.0.3.1")
    victim = Api(server.base, "127.0.3.2").register("victim")["token"]
    reader = Api(server.base, "127.0.3.3")
    token = reader.register("reader")["token"]
    Api(server.base, "127.0.3.4").register("other")
    with concurrent.futures.ThreadPoolExecutor(64) as pool:
        guesses = [pool.submit(thief.call, "POST", "/account", {"Secret": "guess-%03d" % i, "Password": "password9"},
                               token=victim) for i in range(200)]
        for _ in range(20):
            assert reader.call("GET", "/library", token=token).status == 200
        assert Api(server.base, "127.0.3.5").login("other")["name"] == "other"
        answers = [g.result() for g in guesses]
    wrong = [a for a in answers if a.status == 403]
    assert 0 < len(wrong) <= 12
    for a in wrong:
        refused(a, 403, "Проверьте текущий пароль")
    for a in answers:
        if a.status != 403:
            refused(a, 429, "Повторите через минуту")
    refused(Api(server.base, "127.0.3.6").call("POST", "/account", {"Secret": "password1", "Mail": "v@x.y"},
                                               token=victim), 429, "Повторите через минуту")
