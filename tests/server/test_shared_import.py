"""Imports into the shared catalogue: every refusal leaves nothing behind,
the size limit, the one-import slot, the owner signing out meanwhile, the
checks made before a body is read, a killed import and a full disk."""

import hashlib
import http.client
import json
import os
import resource
import shutil
import socket
import struct
import time
import urllib.parse

from conftest import SLACK, answer_to_head, assert_refusal, wait_for
from shared_helpers import (MAX_UPLOAD, MEMBERS_ONLY, NO_ACCESS, OWNER_KEY, audio,  # noqa: F401
                            background_upload, importing, leftovers, listing, login, seed, shared, upload)


def test_import_refusals_leave_nothing_behind(shared, data_dir, audio):
    owner = login(shared, "owner")
    bad_text = "Проверьте название и исполнителя"
    for title, artist, album, status in (
        ("", "A", "", 400), ("T", "", "", 400), (" \t\u3000", "A", "", 400),
        ("t" * 600, "a" * 300, "", 200), ("t" * 600, "a" * 300, "x", 400),
    ):
        r = upload(shared, owner, audio["wav"], title=title, artist=artist, album=album)
        if status == 400:
            assert_refusal(r, 400, bad_text)
        else:
            assert r.status == 200, r
    # Surrounding white space is trimmed before the check.
    r = upload(shared, owner, audio["mp3"], title="  Название\u00a0", artist="\tИмя ")
    assert r.status == 200 and (r.json()["Title"], r.json()["Artist"]) == ("Название", "Имя")
    before = listing(shared, owner)["tracks"]
    files_before = sorted(p.name for p in (data_dir / "shared").iterdir())

    for kind, text in (("bad-streaminfo", "Файл FLAC повреждён или недоступен"),
                       ("bad-frames", "Файл FLAC повреждён или недоступен"),
                       ("garbage", "Не удалось прочитать аудиофайл целиком")):
        assert_refusal(upload(shared, owner, audio[kind]), 422, text)
    assert_refusal(upload(shared, owner, b""), 422, "Не удалось прочитать аудиофайл целиком")
    over = upload(shared, owner, b"\0" * (MAX_UPLOAD + 1), timeout=120 * SLACK)
    assert_refusal(over, 413, "Ошибка загрузки. Лимит файла 90 МБ")

    assert listing(shared, owner)["tracks"] == before
    assert sorted(p.name for p in (data_dir / "shared").iterdir()) == files_before
    assert leftovers(data_dir) == []


def test_exactly_the_limit_is_read(shared, data_dir, audio):
    owner = login(shared, "owner")
    # A WAV of exactly 90 MiB passes the size check. Its samples fill the file:
    # ffmpeg crawls through zeros after a WAV's data, past the import's deadline
    # on a busy machine.
    data = MAX_UPLOAD - 44
    body = (b"RIFF" + struct.pack("<I", MAX_UPLOAD - 8) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" + struct.pack("<I", data) +
            b"\0" * data)
    r = upload(shared, owner, body, timeout=120 * SLACK)
    assert r.status == 200, r
    assert r.json()["Format"] == "MP3"
    assert leftovers(data_dir) == []


def test_one_import_at_a_time(shared, data_dir, audio):
    owner = login(shared, "owner")
    t, box = background_upload(shared, owner, audio["long"])
    wait_for(lambda: importing(data_dir) or "reply" in box, timeout=60)
    assert "reply" not in box, "the long import ended before it could be raced"
    assert_refusal(upload(shared, owner, audio["wav"]), 429, "Дождитесь обработки предыдущей записи")
    t.join(150)
    r = box["reply"]
    assert r.status == 200, r
    assert r.json()["Format"] == "MP3" and 599 < r.json()["duration"] < 601
    # The slot is free again.
    assert upload(shared, owner, audio["wav"]).status == 200
    assert len(listing(shared, owner)["tracks"]) == 2
    assert leftovers(data_dir) == []


def test_owner_signing_out_during_import(shared, data_dir, audio):
    owner = login(shared, "owner")
    keep = login(shared, "owner")
    t, box = background_upload(shared, owner, audio["long"])
    wait_for(lambda: importing(data_dir) or "reply" in box, timeout=60)
    assert "reply" not in box, "the long import ended before the sign-out"
    assert shared.post("/logout", token=owner).status == 200
    t.join(150)
    assert_refusal(box["reply"], 403, "Войдите снова")
    assert listing(shared, keep)["tracks"] is None or listing(shared, keep)["tracks"] == []
    assert list((data_dir / "shared").iterdir()) == []
    assert leftovers(data_dir) == []


def test_full_catalogue(start_server, data_dir, audio):
    """1000 listed entries refuse a new recording but still answer a known one."""
    known = "vl:" + hashlib.sha256(audio["wav"]).hexdigest()[:24]
    entries = [{"ID": "vl:%024x" % i, "Title": "T%d" % i, "Artist": "A", "Format": "MP3", "duration": 1}
               for i in range(999)]
    entries.insert(500, {"ID": known, "Title": "Known", "Artist": "A", "Format": "MP3", "duration": 3})
    seed(data_dir, entries)
    server = start_server(env={"VELLOMAR_SHARED_OWNER": OWNER_KEY})
    owner = login(server, "owner")
    r = upload(server, owner, audio["wav"])
    assert r.status == 200 and r.json()["Title"] == "Known"
    assert_refusal(upload(server, owner, audio["flac"]), 409, "Каталог заполнен")
    assert len(listing(server, owner)["tracks"]) == 1000
    assert leftovers(data_dir) == []


def test_upload_body_may_outlast_the_read_time(shared, data_dir, audio):
    """An upload from a slow link: the body arrives over more than the 12 s
    that bound every other request, and is still taken."""
    owner = login(shared, "owner")
    body = audio["wav"]
    head = ("POST /catalog?shared=upload&title=Slow&artist=Link HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Authorization: Bearer %s\r\nContent-Length: %d\r\n\r\n" % (owner, len(body))).encode()
    with socket.create_connection((shared.host, shared.port), timeout=60) as sock:
        sock.sendall(head + body[:1000])
        # Time itself is what is tested here: nothing to wait for but the clock.
        time.sleep(13)
        sock.sendall(body[1000:])
        reply = http.client.HTTPResponse(sock)
        reply.begin()
        assert reply.status == 200, reply.read()
        assert json.loads(reply.read())["Title"] == "Slow"
    assert leftovers(data_dir) == []


def upload_head(token, size, title="Тон", artist="Генератор"):
    q = urllib.parse.urlencode({"shared": "upload", "title": title, "artist": artist})
    auth = "Authorization: Bearer %s\r\n" % token if token else ""
    return ("POST /catalog?%s HTTP/1.1\r\nHost: x\r\n%sContent-Length: %d\r\n\r\n" % (q, auth, size)).encode()


def files_in(data):
    return sorted(str(p.relative_to(data)) for p in data.rglob("*"))


def test_uploads_refused_before_their_bodies(shared, data_dir):
    """Each refusal comes from the head alone: the 90 MiB the head announces
    are never sent, and nothing reaches the data folder."""
    tokens = {name: login(shared, name) for name in ("stranger", "member", "owner")}
    before = files_in(data_dir)
    for token, title, status, text in (
        (None, "Тон", 401, "Войдите в аккаунт"),
        (tokens["stranger"], "Тон", 403, MEMBERS_ONLY),
        (tokens["member"], "Тон", 403, NO_ACCESS),
        (tokens["owner"], " ", 400, "Проверьте название и исполнителя"),
    ):
        assert answer_to_head(shared, upload_head(token, MAX_UPLOAD, title=title)) == (status, (text + "\n").encode())
    assert files_in(data_dir) == before


def test_second_upload_refused_before_its_body(shared, data_dir, audio):
    owner = login(shared, "owner")
    body = audio["wav"]
    with socket.create_connection((shared.host, shared.port), timeout=60) as first:
        first.sendall(upload_head(owner, len(body)) + body[:1000])
        wait_for(lambda: importing(data_dir))  # admitted: the slot is taken, the body goes to its file
        assert answer_to_head(shared, upload_head(owner, MAX_UPLOAD)) == (
            429, "Дождитесь обработки предыдущей записи\n".encode())
        first.sendall(body[1000:])
        reply = http.client.HTTPResponse(first)
        reply.begin()
        assert reply.status == 200, reply.read()
    assert leftovers(data_dir) == []


def transcoders(data):
    """ffmpeg and ffprobe processes working on files of this data folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and os.path.basename(args[0]) in (b"ffmpeg", b"ffprobe") and str(data).encode() in b" ".join(args):
            found.append(int(pid))
    return found


def test_a_killed_import_leaves_nothing_behind(start_server, data_dir, audio):
    seed(data_dir)
    env = {"VELLOMAR_SHARED_OWNER": OWNER_KEY}
    # Killed while the body arrives: its file stays until the next start.
    server = start_server(env=env)
    owner = login(server, "owner")
    with socket.create_connection((server.host, server.port), timeout=60) as sock:
        sock.sendall(upload_head(owner, MAX_UPLOAD) + bytes(100000))
        wait_for(lambda: importing(data_dir))
        server.kill()
    assert leftovers(data_dir)
    # Killed while ffmpeg transcodes: ffmpeg ends with it.
    server = start_server(env=env)
    assert leftovers(data_dir) == []
    owner = login(server, "owner")
    with socket.create_connection((server.host, server.port), timeout=60) as sock:
        sock.sendall(upload_head(owner, len(audio["long"])) + audio["long"])
        running = wait_for(lambda: transcoders(data_dir), timeout=60)
        server.kill()
        wait_for(lambda: not any(os.path.exists("/proc/%d" % p) for p in running), timeout=10)
    assert leftovers(data_dir)
    start_server(env=env)
    assert leftovers(data_dir) == []


def test_full_disk_answers_in_the_uploads_own_words(start_server, data_dir, audio):
    """A file-size limit stands in for a full disk: writes past 1 MiB fail."""
    seed(data_dir)

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

    server = start_server(env={"VELLOMAR_SHARED_OWNER": OWNER_KEY}, preexec_fn=small_files)
    owner = login(server, "owner")
    too_big = audio["wav"] + bytes(2 << 20)
    assert_refusal(upload(server, owner, too_big), 413, "Ошибка загрузки. Лимит файла 90 МБ")
    picture = b"\x89PNG\r\n\x1a\n" + bytes(2 << 20)
    assert_refusal(server.post("/upload", picture, token=owner), 500, "Не удалось сохранить файл")
    assert leftovers(data_dir) == []
    # The folder "shared" cannot be made where a file of that name stands.
    shutil.rmtree(data_dir / "shared")
    (data_dir / "shared").write_bytes(b"")
    assert_refusal(upload(server, owner, audio["wav"]), 500, "Каталог недоступен")
