"""The store on disk: first save, restart, a kill -9 in the middle of a burst
of writes, a failed save, and the body rules of JSON requests."""

import json
import os
import signal
import stat
import threading

import pytest

from conftest import assert_refusal

PASSWORD = "password1"


def register(server, name):
    r = server.post("/register", {"login": name, "password": PASSWORD})
    if r.status == 404:
        pytest.skip("password sign-in is not part of this build yet")
    assert r.status == 200, r
    return r.json()["token"]


def login(server, name):
    return server.post("/login", {"login": name, "password": PASSWORD})


def put_library(server, token, revision):
    return server.put("/library", {"Revision": revision, "Artists": ["a%d" % revision]}, token=token)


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
    (data_dir / "store.json.tmp").mkdir()
    r = s.post("/register", {"login": "carol", "password": PASSWORD})
    assert_refusal(r, 500, "Не удалось сохранить данные")
    (data_dir / "store.json.tmp").rmdir()
    assert_refusal(login(s, "carol"), 401, "Проверьте логин и пароль")
    assert (data_dir / "store.json").read_bytes() == before
    assert "carol" not in json.loads(before)["Users"]
    assert login(s, "dave").status == 200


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
