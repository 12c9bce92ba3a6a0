"""The store on disk: first save, restart, a kill -9 in the middle of a burst
of writes, a failed save, and the body rules of JSON requests."""

import json
import os
import signal
import stat
import threading

import pytest

from accounts_api import Api
from conftest import SLACK, assert_refusal, writes_refused

PASSWORD = "password1"


def register(server, name):
    r = server.post("/register", {"login": name, "password": PASSWORD})
    if r.status == 404:
        pytest.skip("password sign-in is not part of this build yet")
    assert r.status == 200, r
    return r.json()["token"]


def login(server, name):
    return server.post("/login", {"login": name, "password": PASSWORD})


def put_library(server, token, revision, **kw):
    return server.put("/library", {"Revision": revision, "Artists": ["a%d" % revision]}, token=token, **kw)


def test_store_survives_a_restart(start_server, data_dir):
    s = start_server()
    token = register(s, "alice")
    assert stat.S_IMODE(os.stat(data_dir / "store.json").st_mode) == 0o600
    assert put_library(s, token, 0).text == "1\n"
    s.kill()

    again = start_server()
    assert_refusal(again.get("/library", token=token), 401, "Войдите в аккаунт")
    r = login(again, "alice")
    assert r.status == 200, r
    lib = again.get("/library", token=r.json()["token"]).json()
    assert lib["Revision"] == 1 and lib["Artists"] == ["a0"]
    document = json.loads((data_dir / "store.json").read_text())
    assert list(document) == ["Shared", "Users", "Messages", "Rooms", "Themes"]


def test_kill_during_a_burst_of_writes_loses_nothing_answered(start_server, data_dir):
    s = start_server()
    token = register(s, "bob")
    acknowledged = [0]
    stop = threading.Event()

    def writer():
        revision = 0
        while not stop.is_set():
            try:
                r = put_library(s, token, revision)
            except OSError:
                return
            if r.status != 200:
                return
            revision = int(r.text)
            acknowledged[0] = revision

    threads = [threading.Thread(target=writer)]
    for t in threads:
        t.start()
    # Let a good number of saves happen, then end the process mid-stream.
    deadline = 200
    while acknowledged[0] < deadline and threads[0].is_alive():
        threads[0].join(0.01)
    s.kill(signal.SIGKILL)
    stop.set()
    for t in threads:
        t.join(10)
    assert acknowledged[0] >= 1

    again = start_server()  # must parse what is on disk
    r = login(again, "bob")
    assert r.status == 200, r
    lib = again.get("/library", token=r.json()["token"]).json()
    assert lib["Revision"] >= acknowledged[0]
    json.loads((data_dir / "store.json").read_text())


def test_failed_save_answers_500_and_forgets_the_change(start_server, data_dir):
    s = start_server()
    register(s, "dave")
    before = (data_dir / "store.json").read_bytes()
    with writes_refused(s.proc.pid):
        r = s.post("/register", {"login": "carol", "password": PASSWORD})
    assert_refusal(r, 500, "Не удалось сохранить данные")
    assert_refusal(login(s, "carol"), 401, "Проверьте логин и пароль")
    assert (data_dir / "store.json").read_bytes() == before
    assert "carol" not in json.loads(before)["Users"]
    assert login(s, "dave").status == 200


def link_as_temporary(data, outside):
    (data / "store.json.tmp").symlink_to(outside)


def folder_as_spare(data, outside):
    (data / "store.json.spare").mkdir()
    (data / "store.json.spare" / "notes").write_text("kept")


def pipe_as_spare(data, outside):
    os.mkfifo(data / "store.json.spare")


ODD_FILES = {
    "link named store.json.tmp": link_as_temporary,
    "folder named store.json.spare": folder_as_spare,
    "pipe named store.json.spare": pipe_as_spare,
}


@pytest.mark.parametrize("plant", ODD_FILES.values(), ids=ODD_FILES.keys())
def test_an_odd_file_beside_the_store_takes_no_save_and_stops_none(start_server, data_dir, tmp_path, plant):
    s = start_server()
    token = register(s, "ivan")
    for name in ("store.json.tmp", "store.json.spare"):
        if os.path.lexists(data_dir / name):
            os.unlink(data_dir / name)
    outside = tmp_path / "elsewhere"
    outside.write_text("not the store")
    plant(data_dir, outside)

    for revision in range(3):
        assert put_library(s, token, revision, timeout=10 * SLACK).text == "%d\n" % (revision + 1)
    assert outside.read_text() == "not the store"
    # Both names of the store are plain private files of its own.
    for name in ("store.json", "store.json.spare"):
        st = os.lstat(data_dir / name)
        assert stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600 and st.st_nlink == 1, name
    assert not os.path.lexists(data_dir / "store.json.tmp")
    assert json.loads((data_dir / "store.json").read_text())["Users"]["ivan"]["Library"]["Revision"] == 3
    # What was there is set aside, not lost.
    if plant is folder_as_spare:
        assert [p.read_text() for p in data_dir.rglob("notes")] == ["kept"]

    s.kill()
    again = start_server()
    r = login(again, "ivan")
    assert r.status == 200, r
    token = r.json()["token"]
    assert again.get("/library", token=token).json()["Revision"] == 3
    assert put_library(again, token, 3, timeout=10 * SLACK).text == "4\n"


def test_json_body_rules(server):
    limit = 2 * 1024 * 1024
    body = json.dumps({"login": "erin", "password": PASSWORD})
    exact = body + " " * (limit - len(body))
    r = server.post("/register", exact)
    if r.status == 404:
        pytest.skip("password sign-in is not part of this build yet")
    assert r.status == 200, r
    for bad in (exact + " ",
                body + body,
                body + "x",
                json.dumps({"login": "frank", "password": PASSWORD, "X": 1}),
                "[" * 100000,
                b'{"login":"\xff\xfe","password":"' + PASSWORD.encode() + b'"} {'):
        assert_refusal(server.post("/register", bad), 400, "Некорректные данные")
    # Keys in other letter case fill the field of that name.
    r = server.post("/register", {"LOGIN": "grace", "Password": PASSWORD})
    assert r.status == 200, r


def test_routes_after_the_gate(server):
    token = register(server, "heidi")
    assert_refusal(server.get("/library/", token=token), 404, "Нет такого запроса")
    assert server.call("HEAD", "/library", token=token).status == 404
    assert_refusal(server.call("DELETE", "/library", token=token), 404, "Нет такого запроса")
    assert server.get("/library", headers={"Authorization": token}).status == 200
    assert_refusal(server.get("/library", headers={"Authorization": "Bearer" + token}), 401, "Войдите в аккаунт")
    assert_refusal(server.get("/library", headers={"Authorization": "bearer " + token}), 401, "Войдите в аккаунт")
    lib = server.get("/library/".rstrip("/"), token=token)
    assert lib.header("Content-Type") == "application/json"
    assert lib.header("Cache-Control") == "no-store"
    assert lib.text.endswith("\n")


def test_kill_during_mixed_changes_of_many_clients_keeps_every_acknowledged_one(start_server, data_dir):
    # The test variant checks every save against a full encoding and stops on
    # a difference, so a server still answering after the burst also shows
    # that the shared saves wrote what a full one would.
    s = start_server()
    clients = ["mix%d" % i for i in range(6)]
    # Each client from an address of its own: each has its own password-attempt budget.
    apis = {name: Api(s.base, "127.0.0.%d" % (20 + i)) for i, name in enumerate(clients)}
    tokens = {name: apis[name].register(name)["token"] for name in clients}
    acked = {name: {"revision": 0, "bio": -1, "listens": 0, "messages": [], "mail": None} for name in clients}
    registered, failures = [], []
    stop = threading.Event()
    progress = threading.Semaphore(0)

    def client(name):
        api, token, mine = apis[name], tokens[name], acked[name]
        step = 0
        while not stop.is_set() and step < 80:
            step += 1
            kind = step % 5
            try:
                if kind == 0:
                    r = api.call("PUT", "/library", {"Revision": mine["revision"], "Artists": ["x%d" % step]}, token)
                    if r.status == 200:
                        mine["revision"] = int(r.text)
                elif kind == 1:
                    profile = {"Bio": str(step), "Accent": "#112233", "Background": "#000000", "Size": 100}
                    r = api.call("PUT", "/profile", profile, token)
                    if r.status == 200:
                        mine["bio"] = step
                elif kind == 2:
                    r = api.call("POST", "/social", {"Kind": "listen", "Value": "30"}, token)
                    if r.status == 200:
                        mine["listens"] += 1
                elif kind == 3:
                    text = "%s says %d" % (name, step)
                    r = api.call("POST", "/social", {"Kind": "message", "Value": text}, token)
                    if r.status == 200:
                        mine["messages"].append(text)
                elif step % 20 == 4:
                    mail = "%s.%d@example.org" % (name, step)
                    r = api.call("POST", "/account", {"Secret": PASSWORD, "Mail": mail}, token)
                    if r.status == 200:
                        mine["mail"] = mail
                elif step % 20 == 9:
                    login_name = "%sn%d" % (name, step)
                    r = api.call("POST", "/register", {"Login": login_name, "Password": PASSWORD})
                    if r.status == 200:
                        registered.append((api.source, login_name))
                else:
                    r = api.call("GET", "/library", token=token)
            except OSError:
                return
            if r.status != 200:
                failures.append((name, step, r))
                return
            progress.release()

    threads = [threading.Thread(target=client, args=(name,)) for name in clients]
    for t in threads:
        t.start()
    for _ in range(200):
        assert progress.acquire(timeout=60), failures
    assert s.alive()
    s.kill(signal.SIGKILL)
    stop.set()
    for t in threads:
        t.join(30)

    again = start_server()
    stored = json.loads((data_dir / "store.json").read_text())
    users = stored["Users"]
    on_disk = {m["Text"] for m in stored["Messages"] or []}
    for name, mine in acked.items():
        account = users[name]
        assert account["Library"]["Revision"] >= mine["revision"], name
        if mine["bio"] >= 0:
            assert int(account["Profile"]["Bio"]) >= mine["bio"], name
        assert account["Total"]["Count"] >= mine["listens"], name
        assert set(mine["messages"]) <= on_disk, name
        if mine["mail"]:
            assert account["Mail"] == mine["mail"], name
    for source, login_name in registered:
        assert Api(again.base, source).login(login_name)["token"], login_name
