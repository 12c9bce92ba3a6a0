"""The shared catalogue on the real server: the owner's uploads with real
ffmpeg (FLAC kept whole, other audio as MP3 at 128 kbit/s), the members' list
and ticketed playback, and who may do what."""

import hashlib
import json
import os
import re

from conftest import assert_refusal
from shared_helpers import (MEMBERS_ONLY, NO_ACCESS, NOT_FOUND, OWNER_KEY, audio, listing, login, probe,  # noqa: F401
                            seed, shared, shared_call, stored_list, stream, upload, leftovers)


def test_owner_uploads_and_members_play(shared, start_server, data_dir, audio):
    owner = login(shared, "owner")
    entries = {}
    for kind in ("flac", "wav", "mp3", "ogg"):
        r = upload(shared, owner, audio[kind], title="Тон " + kind, artist="Генератор", album="Тесты")
        assert r.status == 200, (kind, r)
        e = r.json()
        assert list(e) == ["ID", "Title", "Artist", "Album", "Format", "SampleRate", "Bits", "duration"]
        assert e["ID"] == "vl:" + hashlib.sha256(audio[kind]).hexdigest()[:24]
        assert (e["Title"], e["Artist"], e["Album"]) == ("Тон " + kind, "Генератор", "Тесты")
        entries[kind] = e

    flac = entries["flac"]
    assert (flac["Format"], flac["SampleRate"], flac["Bits"]) == ("FLAC", 48000, 16)
    assert abs(flac["duration"] - 3.0) < 0.01
    stored = data_dir / "shared" / (flac["ID"][3:] + ".flac")
    assert stored.read_bytes() == audio["flac"]
    assert oct(os.stat(stored).st_mode & 0o777) == "0o600"
    assert oct(os.stat(data_dir / "shared").st_mode & 0o777) == "0o700"
    for kind in ("wav", "mp3", "ogg"):
        e = entries[kind]
        assert (e["Format"], e["SampleRate"], e["Bits"]) == ("MP3", 0, 0), kind
        assert 2.9 < e["duration"] < 3.2, e
        info = probe(data_dir / "shared" / (e["ID"][3:] + ".mp3"))
        assert (info["codec_name"], info["bit_rate"], info["sample_rate"]) == ("mp3", "128000", "44100")
    assert leftovers(data_dir) == []

    # The same bytes again: the existing entry, nothing added.
    again = upload(shared, owner, audio["flac"], title="Другое", artist="Имя")
    assert again.status == 200
    assert again.json() == flac

    member = login(shared, "member")
    seen = listing(shared, member)
    assert seen["owner"] is False
    assert [t["ID"] for t in seen["tracks"]] == [entries[k]["ID"] for k in ("ogg", "mp3", "wav", "flac")]
    assert listing(shared, owner)["owner"] is True
    assert shared_call(shared, "GET", "access", member).status == 204
    assert shared_call(shared, "GET", "access", owner).status == 204

    r = shared_call(shared, "GET", "play", member, id=flac["ID"])
    assert r.status == 200
    ticket = r.json()
    assert len(ticket) == 48 and all(c in "0123456789abcdef" for c in ticket)
    whole = stream(shared, flac["ID"], ticket)
    assert whole.status == 200
    assert whole.body == audio["flac"]
    assert whole.header("Content-Type") == "audio/flac"
    assert whole.header("Cache-Control") == "private, no-store"
    assert whole.header("X-Content-Type-Options") == "nosniff"
    part = stream(shared, flac["ID"], ticket, headers={"Range": "bytes=100-199"})
    assert part.status == 206
    assert part.body == audio["flac"][100:200]
    assert part.header("Content-Range") == "bytes 100-199/%d" % len(audio["flac"])
    head = stream(shared, flac["ID"], ticket, method="HEAD")
    assert head.status == 200 and head.body == b""
    assert head.header("Content-Length") == str(len(audio["flac"]))

    mp3 = entries["ogg"]
    t2 = shared_call(shared, "GET", "play", owner, id=mp3["ID"]).json()
    r = stream(shared, mp3["ID"], t2)
    assert r.status == 200 and r.header("Content-Type") == "audio/mpeg"
    assert r.body == (data_dir / "shared" / (mp3["ID"][3:] + ".mp3")).read_bytes()

    # The list survives a restart; tickets do not.
    shared.kill()
    again = start_server(env={"VELLOMAR_SHARED_OWNER": OWNER_KEY})
    assert_refusal(stream(again, flac["ID"], ticket), 404, NOT_FOUND)
    owner2 = login(again, "owner")
    assert [t["ID"] for t in listing(again, owner2)["tracks"]] == [t["ID"] for t in seen["tracks"]]


def test_who_may_use_the_catalogue(shared, start_server, data_dir, tmp_path, audio):
    owner, member = login(shared, "owner"), login(shared, "member")
    oneway, stranger = login(shared, "oneway"), login(shared, "stranger")
    track = upload(shared, owner, audio["flac"]).json()

    for token in (oneway, stranger):
        for method, action in (("GET", "list"), ("GET", "play"), ("GET", "access"), ("DELETE", "remove"),
                               ("POST", "upload")):
            assert_refusal(shared_call(shared, method, action, token, id=track["ID"]), 403, MEMBERS_ONLY)
    for token in (None, "0" * 48):
        assert_refusal(shared_call(shared, "GET", "list", token), 401, "Войдите в аккаунт")

    # Actions that only the owner may take, and combinations that are none.
    assert_refusal(shared_call(shared, "DELETE", "remove", member, id=track["ID"]), 403, NO_ACCESS)
    assert_refusal(upload(shared, member, audio["wav"]), 403, NO_ACCESS)
    for method, action in (("PUT", "list"), ("POST", "play"), ("GET", "remove"), ("GET", "upload"),
                           ("GET", ""), ("GET", "LIST")):
        assert_refusal(shared_call(shared, method, action, owner, id=track["ID"]), 403, NO_ACCESS)
    head = shared_call(shared, "HEAD", "list", member)
    assert head.status == 403 and head.body == b""
    for action in ("play", "remove"):
        assert_refusal(shared_call(shared, "GET" if action == "play" else "DELETE", action, owner,
                                   id="vl:" + "f" * 24), 404, NOT_FOUND)
    assert_refusal(shared_call(shared, "GET", "play", owner), 404, NOT_FOUND)

    # Without an owner variable nobody has a shared catalogue.
    other = tmp_path / "other"
    seed(other)
    plain = start_server(data=other, env={"VELLOMAR_SHARED_OWNER": ""})
    for name in ("owner", "member"):
        token = login(plain, name)
        for method, action in (("GET", "list"), ("GET", "access"), ("POST", "upload")):
            assert_refusal(shared_call(plain, method, action, token), 403, MEMBERS_ONLY)


def test_a_password_account_owns_by_its_storage_id(start_server, data_dir):
    """How the owner of a password account is named: by the StorageID that store.json
    keeps under Users and the account's name, not by the name or login."""
    first = start_server()
    assert first.post("/register", {"Login": " @Owner ", "Password": "password1"}).status == 200
    first.close()
    storage = json.loads((data_dir / "store.json").read_text())["Users"]["owner"]["StorageID"]
    assert re.fullmatch("account-[0-9a-f]{48}", storage), storage
    for key, owns in (("owner", False), ("Owner", False), ("@owner", False), (storage, True)):
        server = start_server(env={"VELLOMAR_SHARED_OWNER": key})
        token = server.post("/login", {"Login": "owner", "Password": "password1"}).json()["token"]
        assert shared_call(server, "GET", "access", token).status == (204 if owns else 403), key
        assert server.get("/catalog?shared=list", token=token).status == (200 if owns else 403), key
        server.close()


def test_tickets_end_with_session_access_and_track(shared, data_dir, audio):
    owner, member, spare = login(shared, "owner"), login(shared, "member"), login(shared, "spare")
    a = upload(shared, owner, audio["flac"]).json()
    b = upload(shared, owner, audio["wav"]).json()

    def ticket(token, track):
        r = shared_call(shared, "GET", "play", token, id=track["ID"])
        assert r.status == 200, r
        return r.json()

    t = ticket(member, a)
    assert stream(shared, a["ID"], t).status == 200
    assert stream(shared, a["ID"], t).status == 200  # not used up
    for track_id, tk in ((b["ID"], t), (a["ID"], ""), (a["ID"], "0" * 48), (a["ID"], t.upper()),
                         ("vl:" + "e" * 24, t)):
        assert_refusal(stream(shared, track_id, tk), 404, NOT_FOUND)

    # The session that asked for it ends.
    second = login(shared, "member")
    t_old = ticket(member, a)
    t_new = ticket(second, a)
    assert shared.post("/logout", token=member).status == 200
    assert_refusal(stream(shared, a["ID"], t_old), 404, NOT_FOUND)
    assert stream(shared, a["ID"], t_new).status == 200

    # The account loses access when the friendship ends.
    t_spare = ticket(spare, a)
    assert stream(shared, a["ID"], t_spare).status == 200
    r = shared.post("/social", {"Kind": "unfriend", "Value": "spare", "Room": ""}, token=owner)
    assert r.status == 200, r
    assert_refusal(stream(shared, a["ID"], t_spare), 404, NOT_FOUND)
    assert_refusal(shared_call(shared, "GET", "list", spare), 403, MEMBERS_ONLY)

    # The track is removed: the answer is true, the entry and its file are gone.
    t_owner = ticket(owner, a)
    r = shared_call(shared, "DELETE", "remove", owner, id=a["ID"])
    assert r.status == 200 and r.json() is True
    assert not (data_dir / "shared" / (a["ID"][3:] + ".flac")).exists()
    assert [x["ID"] for x in listing(shared, owner)["tracks"]] == [b["ID"]]
    for tk in (t_new, t_owner):
        assert_refusal(stream(shared, a["ID"], tk), 404, NOT_FOUND)
    assert stored_list(data_dir) == [b["ID"]]
