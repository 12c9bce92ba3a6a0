"""Friends, chat, rooms, themes and listener boards over the real server."""
import json

import pytest

from social_client import call, login, register, set_privacy

FEED_KEYS = ["all", "friends", "messages", "monthly", "requests", "rooms", "shared", "themes"]


def feed(server, who):
    status, headers, body = call(server, "GET", "/social", token=who)
    assert status == 200, body
    assert list(json.loads(body)) == FEED_KEYS
    return {k: [] if v is None else v for k, v in json.loads(body).items()}


def act(server, who, kind, value="x", room="", expect=200):
    status, headers, body = call(server, "POST", "/social", {"Kind": kind, "Value": value, "Room": room}, token=who)
    assert status == expect, (kind, value, room, body)
    return json.loads(body) if status == 200 else body.decode()


def board(rows):
    return [(r["Name"], r["Count"], r["Seconds"]) for r in rows]


def test_three_accounts_become_friends(server):
    a, b, c = (register(server, n) for n in ("alice", "bob", "carol"))
    act(server, a, "friend", "@Bob")
    assert feed(server, b)["requests"] == ["alice"]
    act(server, a, "friend", "bob")  # asking again files nothing new
    assert feed(server, b)["requests"] == ["alice"]

    after = act(server, b, "friend", "alice")
    assert after["friends"] == ["alice"] and after["requests"] == []
    assert feed(server, a)["friends"] == ["bob"]

    act(server, c, "friend", "alice")
    act(server, c, "friend", "bob")
    act(server, b, "reject", "carol")
    act(server, a, "friend", "carol")
    assert feed(server, a)["friends"] == ["bob", "carol"]
    assert feed(server, c)["friends"] == ["alice"]
    assert feed(server, b)["requests"] == []

    act(server, a, "unfriend", "bob")
    assert feed(server, b)["friends"] == []
    assert act(server, a, "unfriend", "bob", expect=404) == "Друг не найден\n"


def test_messages_rooms_and_themes(server):
    a, b, c = (register(server, n) for n in ("alice", "bob", "carol"))
    act(server, a, "message", "  hello all  ")
    common = feed(server, b)["messages"]
    assert [(m["Name"], m["Text"], m["Room"]) for m in common] == [("alice", "hello all", "")]
    assert isinstance(common[0]["At"], int) and common[0]["At"] > 1_600_000_000_000

    act(server, a, "create", "r1")
    assert act(server, b, "message", "hi", "r1", expect=403) == "Войдите в комнату\n"
    act(server, b, "join", "x", "r1")
    act(server, b, "message", "in the room", "r1")
    assert [m["Text"] for m in feed(server, a)["messages"]] == ["hello all", "in the room"]
    assert [m["Text"] for m in feed(server, c)["messages"]] == ["hello all"]
    rooms = feed(server, c)["rooms"]
    assert rooms == [{"Name": "r1", "Owner": "alice", "Members": ["alice", "bob"]}]

    act(server, a, "leave", "x", "r1")
    assert feed(server, b)["rooms"][0]["Owner"] == "bob"
    act(server, b, "leave", "x", "r1")
    assert feed(server, b)["rooms"] == []
    assert [m["Text"] for m in feed(server, b)["messages"]] == ["hello all"]

    act(server, a, "publish", "Sunset", "Под трек")
    act(server, b, "install", "Sunset", "alice")
    act(server, c, "install", "Sunset", "alice")
    act(server, c, "install", "Sunset", "bob")  # not its author: nothing
    assert feed(server, c)["themes"] == [{"Name": "Sunset", "Author": "alice", "Palette": "Под трек", "Downloads": 2}]


def test_listens_and_boards_follow_privacy(server):
    a, b, c = (register(server, n) for n in ("alice", "bob", "carol"))
    status, headers, body = call(server, "POST", "/social", {"Kind": "listen", "Value": " 90 "}, token=a)
    assert (status, body) == (200, b"true\n")
    act(server, a, "listen", "+30")
    act(server, b, "listen", "120")

    mine = feed(server, a)
    assert board(mine["all"]) == [("alice", 2, 120)]
    assert board(mine["monthly"]) == [("alice", 2, 120)]
    assert board(feed(server, c)["all"]) == []  # no "stats" entry: hidden from others

    act(server, a, "friend", "bob")
    act(server, b, "friend", "alice")
    set_privacy(server, a, {"stats": 1})
    assert board(feed(server, b)["all"]) == [("alice", 2, 120), ("bob", 1, 120)]
    assert board(feed(server, c)["all"]) == []
    set_privacy(server, a, {"stats": 0})
    set_privacy(server, b, {"stats": 0})
    assert board(feed(server, c)["all"]) == [("alice", 2, 120), ("bob", 1, 120)]
    set_privacy(server, b, {"stats": 2})
    assert board(feed(server, c)["monthly"]) == [("alice", 2, 120)]


def test_friend_requests_follow_privacy(server):
    a, b, c, d = (register(server, n) for n in ("alice", "bob", "carol", "dave"))
    act(server, c, "friend", "alice")
    act(server, a, "friend", "carol")
    act(server, c, "friend", "bob")
    act(server, b, "friend", "carol")

    set_privacy(server, b, {"requests": 2})
    assert act(server, a, "friend", "bob", expect=403) == "Пользователь ограничил заявки\n"
    set_privacy(server, b, {"requests": 1})
    assert act(server, d, "friend", "bob", expect=403) == "Пользователь ограничил заявки\n"
    act(server, a, "friend", "bob")  # carol is a friend of both
    assert feed(server, b)["requests"] == ["alice"]


REFUSALS = [
    # kind, value, room, status, text
    ("listen", "0", "", 400, "Неверная длительность"),
    ("listen", "86401", "", 400, "Неверная длительность"),
    ("listen", "1.5", "", 400, "Неверная длительность"),
    ("listen", "x", "", 400, "Неверная длительность"),
    ("join", " ", "r1", 400, "Проверьте длину текста"),
    ("message", "a" * 1001, "", 400, "Проверьте длину текста"),
    ("x", "v", "", 400, "Неизвестное действие"),
    ("join", "x", "nope", 404, "Комната закрыта"),
    ("leave", "x", "nope", 404, "Комната закрыта"),
    ("create", "r1", "", 400, "Выберите другое название"),
    ("create", "я" * 49, "", 400, "Выберите другое название"),
    ("message", "hi", "r1", 403, "Войдите в комнату"),
    ("publish", "t", "Dark", 400, "Проверьте название и палитру"),
    ("publish", "t" * 97, "Nord", 400, "Проверьте название и палитру"),
    ("friend", "nobody", "", 404, "Пользователь не найден"),
    ("friend", "@CAROL", "", 404, "Пользователь не найден"),
    ("reject", "nobody", "", 404, "Пользователь не найден"),
    ("unfriend", "bob", "", 404, "Друг не найден"),
]


def test_refusals_change_nothing(server):
    a, b, c = (register(server, n) for n in ("alice", "bob", "carol"))
    act(server, a, "create", "r1")
    act(server, a, "message", "kept")
    before = {who: feed(server, who) for who in (a, b, c)}
    for kind, value, room, status, text in REFUSALS:
        code, headers, body = call(server, "POST", "/social", {"Kind": kind, "Value": value, "Room": room}, token=c)
        assert (code, body.decode()) == (status, text + "\n"), (kind, value, room)
        assert headers["Content-Type"] == "text/plain; charset=utf-8"
        assert headers["X-Content-Type-Options"] == "nosniff"
    for body in ('{"Kind":"listen","Value":"9","Extra":1}', '{"Kind":"listen"} {}', "[]"):
        code, _, text = call(server, "POST", "/social", raw=body.encode(), token=c)
        assert (code, text) == (400, "Некорректные данные\n".encode())
    assert {who: feed(server, who) for who in (a, b, c)} == before


def test_room_limit(server):
    a = register(server, "alice")
    act(server, a, "create", "я" * 48)  # 96 bytes
    for i in range(99):
        act(server, a, "create", "r%d" % i)
    assert act(server, a, "create", "one more", expect=400) == "Выберите другое название\n"


def test_social_needs_a_session(server):
    code, _, body = call(server, "GET", "/social")
    assert (code, body) == (401, "Войдите в аккаунт\n".encode())


def test_shared_catalogue_owner_keeps_at_most_five_friends(start_server):
    first = start_server()
    owner = register(first, "owner", grant=True)
    for name in ("fan1", "fan2", "fan3", "fan4", "fan5"):
        act(first, register(first, name), "friend", "owner")
        act(first, owner["token"], "friend", name)
    act(first, register(first, "late"), "friend", "owner")
    first.close()

    server = start_server(env={"VELLOMAR_SHARED_OWNER": owner["storageID"]})
    o = login(server, "owner")
    code, _, body = call(server, "POST", "/social", {"Kind": "friend", "Value": "late"}, token=o)
    assert (code, body.decode()) == (409, "В общем каталоге уже шесть участников. Сначала освободите место.\n")
    assert feed(server, o)["requests"] == ["late"]
    assert feed(server, o)["shared"] is True
    assert feed(server, login(server, "fan1"))["shared"] is True
    assert feed(server, login(server, "late"))["shared"] is False

    act(server, o, "unfriend", "fan5")  # a place frees up
    after = act(server, o, "friend", "late")
    assert after["friends"] == ["fan1", "fan2", "fan3", "fan4", "late"] and after["requests"] == []


def test_concurrent_listens_all_count_and_survive_a_restart(start_server, data_dir):
    import threading
    server = start_server()
    names = ("alice", "bob", "carol", "dave")
    tokens = {n: register(server, n) for n in names}
    refused = []

    def listen(name):
        for _ in range(25):
            code, _, body = call(server, "POST", "/social", {"Kind": "listen", "Value": "10"}, token=tokens[name])
            if (code, body) != (200, b"true\n"):
                refused.append((code, body))
        act(server, tokens[name], "message", "done " + name)  # an ordinary save in between

    threads = [threading.Thread(target=listen, args=(n,)) for n in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert refused == []
    assert board(feed(server, tokens["alice"])["all"]) == [("alice", 25, 250)]
    server.close()

    again = start_server()
    stored = json.loads((data_dir / "store.json").read_text())
    assert {n: stored["Users"][n]["Total"] for n in names} == {n: {"Count": 25, "Seconds": 250} for n in names}
    assert len(stored["Messages"]) == 4
    assert board(feed(again, login(again, "bob"))["all"]) == [("bob", 25, 250)]
