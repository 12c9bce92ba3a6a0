"""A store.json written by an earlier build (fixtures/store.json, made by
fixtures/make_store.py) is read as it stands: every record is served as
written, and the next save writes what it did not change byte for byte."""

import json
import pathlib
import shutil

from shared_helpers import OWNER_KEY, PASSWORD as OWNER_PASSWORD, listing

FIXTURE = pathlib.Path(__file__).resolve().parent / "fixtures" / "store.json"


def start(start_server, data_dir):
    data_dir.mkdir(mode=0o700)
    shutil.copyfile(FIXTURE, data_dir / "store.json")
    return start_server(env={"VELLOMAR_SHARED_OWNER": OWNER_KEY})


def sign_in(server, name, password="password1"):
    r = server.post("/login", {"Login": name, "Password": password})
    assert r.status == 200, (name, r)
    return r.json()


def test_every_record_is_served_as_stored(start_server, data_dir):
    stored = json.loads(FIXTURE.read_text())
    users = stored["Users"]
    s = start(start_server, data_dir)
    grants = {name: sign_in(s, name) for name in ("alice", "bob", "carol")}
    grants["owner"] = sign_in(s, "owner", OWNER_PASSWORD)

    for name, grant in grants.items():
        account = users[name]
        assert (grant["name"], grant["storageID"], grant["mail"], grant["provider"]) == \
            (name, account["StorageID"], account["Mail"], ""), name
        assert grant["library"] == account["Library"], name
        assert s.get("/library", token=grant["token"]).json() == account["Library"], name

    alice, bob = grants["alice"]["token"], grants["bob"]["token"]
    card = s.get("/profile?name=alice", token=bob)
    assert card.status == 200 and card.json() == users["alice"]["Profile"]
    # Doubles come back with the digits they were stored with.
    assert '"Y":33.333333333333336' in card.text and '"X":12.5' in card.text

    feed = s.get("/social", token=alice).json()
    assert feed["friends"] == users["alice"]["Friends"]
    assert feed["requests"] == users["alice"]["Requests"]
    assert feed["messages"] == stored["Messages"]
    assert feed["rooms"] == stored["Rooms"]
    assert feed["themes"] == stored["Themes"]
    # Bob is alice's friend and may see her counts; his own are his.
    board = s.get("/social", token=bob).json()["all"]
    assert [(r["Name"], r["Count"], r["Seconds"]) for r in board] == [("alice", 2, 120), ("bob", 1, 120)]

    entries = listing(s, grants["owner"]["token"])
    assert entries["owner"] is True and entries["tracks"] == stored["Shared"]

    # The account that came through a provider keeps its name.
    r = s.post("/username", {"Name": "dora"}, token=bob)
    assert (r.status, r.text) == (409, "Юзернейм уже занят\n"), r


def test_a_save_keeps_what_it_did_not_change(start_server, data_dir):
    before = FIXTURE.read_bytes()
    s = start(start_server, data_dir)
    assert (data_dir / "store.json").read_bytes() == before  # reading writes nothing

    # A new account sorting after every other one is the only change the save makes.
    r = s.post("/register", {"Login": "zzz", "Password": "password1"})
    assert r.status == 200, r
    after = (data_dir / "store.json").read_bytes()
    cut = before.index(b'},"Messages":')
    assert after.startswith(before[:cut]) and after.endswith(before[cut:])
    added = after[cut:len(after) - len(before) + cut]
    assert added.startswith(b',"zzz":{') and json.loads(b"{" + added[1:] + b"}")["zzz"]["Name"] == "zzz"

    s.kill()
    again = start_server(env={"VELLOMAR_SHARED_OWNER": OWNER_KEY})
    assert sign_in(again, "alice")["library"] == json.loads(before)["Users"]["alice"]["Library"]
    assert (data_dir / "store.json").read_bytes() == after
