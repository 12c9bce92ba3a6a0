"""Profile cards and profile media over the real server."""
import hashlib
import json
import os
import socket
import subprocess
import time

import pytest

from social_client import call, register, set_privacy

CSP = "default-src 'none'; sandbox"
IMMUTABLE = "public, max-age=31536000, immutable"


def ffmpeg(tmp_path, name, *args):
    out = tmp_path / name
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", *args, str(out)],
                   check=True, stdin=subprocess.DEVNULL)
    return out.read_bytes()


@pytest.fixture(scope="module")
def media(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("media")
    return {
        "png": ffmpeg(tmp, "a.png", "-i", "color=c=red:s=8x8", "-frames:v", "1"),
        "jpg": ffmpeg(tmp, "a.jpg", "-i", "color=c=green:s=8x8", "-frames:v", "1"),
        "mp4": ffmpeg(tmp, "a.mp4", "-i", "color=c=blue:s=32x32:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"),
        "webm": ffmpeg(tmp, "a.webm", "-i", "color=c=blue:s=32x32:d=1", "-c:v", "libvpx"),
        "gif": ffmpeg(tmp, "a.gif", "-i", "color=c=white:s=8x8", "-frames:v", "1"),
    }


def prefix(name):
    return hashlib.sha256(name.encode()).hexdigest()[:16]


def upload(server, token, content):
    return call(server, "POST", "/upload", raw=content, token=token)


def card(**changes):
    frame = {"ID": "", "X": 0, "Y": 0, "Zoom": 0}
    c = {"Display": "", "Bio": "", "Status": "", "Accent": "#AABBCC", "Background": "#000000",
         "Avatar": frame, "Header": frame, "Artwork": frame,
         "Align": 0, "Shape": 0, "Size": 120, "Shade": 0, "Radius": 0, "Visible": True}
    c.update(changes)
    return c


def test_media_upload_names_and_delivery(server, media):
    a = register(server, "alice")
    for ext, content in media.items():
        status, headers, body = upload(server, a, content)
        assert status == 200, body
        name = prefix("alice") + hashlib.sha256(content).hexdigest()[:48] + "." + ext
        assert json.loads(body) == name
        assert upload(server, a, content)[2] == body  # same content, same name

        status, headers, got = call(server, "GET", "/media/profiles/" + name)
        assert status == 200 and got == content
        assert headers["Content-Type"] == {"png": "image/png", "jpg": "image/jpeg", "mp4": "video/mp4",
                                           "webm": "video/webm", "gif": "image/gif"}[ext]
        assert headers["Content-Security-Policy"] == CSP
        assert headers["Cache-Control"] == IMMUTABLE
        assert headers["X-Content-Type-Options"] == "nosniff"

    name = json.loads(upload(server, a, media["mp4"])[2])
    size = len(media["mp4"])
    status, headers, got = call(server, "GET", "/media/profiles/" + name, headers={"Range": "bytes=10-19"})
    assert status == 206 and got == media["mp4"][10:20]
    assert headers["Content-Range"] == "bytes 10-19/%d" % size
    status, headers, got = call(server, "HEAD", "/media/profiles/" + name)
    assert status == 200 and got == b"" and headers["Content-Length"] == str(size)
    status, headers, _ = call(server, "GET", "/media/profiles/" + name, headers={"Range": "bytes=%d-" % size})
    assert status == 416 and headers["Content-Range"] == "bytes */%d" % size

    folder = os.path.join(server.data, "profiles")
    assert os.stat(folder).st_mode & 0o777 == 0o700
    assert all(os.stat(os.path.join(folder, f)).st_mode & 0o777 == 0o600 for f in os.listdir(folder))
    # The file's name and declared type play no part.
    status, _, body = call(server, "POST", "/upload", raw=media["png"], token=a,
                                  headers={"Content-Type": "image/gif"})
    assert json.loads(body).endswith(".png")


@pytest.mark.parametrize("path", [
    "/media/profiles/" + "A" * 64 + ".png",
    "/media/profiles/" + "a" * 64 + ".jpeg",
    "/media/profiles/" + "a" * 64 + ".png",
    "/media/profiles/../store.json",
    "/media/profiles/",
])
def test_media_names_outside_the_pattern_are_not_found(server, path):
    status, headers, body = call(server, "GET", path)
    assert (status, body) == (404, b"404 page not found\n")


def test_upload_refusals(server, media):
    a = register(server, "alice")
    cases = [
        (None, media["png"], 401, "Войдите в аккаунт"),
        ("bad" * 16, media["png"], 401, "Войдите в аккаунт"),
        (a, b"hello", 415, "Нужна картинка, GIF, MP4 или WebM"),
        (a, b"", 415, "Нужна картинка, GIF, MP4 или WebM"),
        (a, b"BM" + b"\0" * 100, 415, "Нужна картинка, GIF, MP4 или WebM"),
        (a, media["png"] + b"\0" * (16 * 1024 * 1024 + 1 - len(media["png"])), 413, "Размер файла до 16 МБ"),
    ]
    for token, content, status, text in cases:
        code, headers, body = upload(server, token, content)
        assert (code, body.decode()) == (status, text + "\n")
        assert headers["Content-Type"] == "text/plain; charset=utf-8"
    assert not os.path.exists(os.path.join(server.data, "profiles")) or not os.listdir(
        os.path.join(server.data, "profiles"))
    exact = media["png"] + b"\0" * (16 * 1024 * 1024 - len(media["png"]))
    assert upload(server, a, exact)[0] == 200


def test_quota_of_256_mib(server, media):
    a = register(server, "alice")
    folder = os.path.join(server.data, "profiles")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    png = media["png"]
    # A sparse file of the account's own prefix fills the quota but for the upload.
    filler = os.path.join(folder, prefix("alice") + "f" * 48 + ".png")
    with open(filler, "wb") as f:
        f.truncate(256 * 1024 * 1024 - len(png) + 1)
    with open(os.path.join(folder, prefix("someone") + "e" * 48 + ".png"), "wb") as f:
        f.truncate(100 * 1024 * 1024)  # another account's files do not count
    code, _, body = upload(server, a, png)
    assert (code, body) == (413, "Лимит профиля 256 МБ\n".encode())
    with open(filler, "wb") as f:
        f.truncate(256 * 1024 * 1024 - len(png))
    code, _, body = upload(server, a, png)
    assert code == 200
    # At the quota, the same content again is answered without counting.
    with open(filler, "wb") as f:
        f.truncate(256 * 1024 * 1024)
    assert upload(server, a, png)[2] == body


def test_cards_saved_and_shown(server, media):
    a, b = register(server, "alice"), register(server, "bob")
    status, _, body = call(server, "GET", "/profile?name=alice", token=a)
    assert status == 200 and json.loads(body)["Visible"] is False
    assert call(server, "GET", "/profile?name=alice", token=b)[:3:2] == (404, "Профиль закрыт\n".encode())

    name = json.loads(upload(server, a, media["png"])[2])
    sent = card(Display="Ж" * 40, Avatar={"ID": name, "X": 50, "Y": 50, "Zoom": 1},
                Header={"ID": "", "X": 500, "Y": 0, "Zoom": 0})
    status, _, body = call(server, "PUT", "/profile", sent, token=a)
    assert status == 200 and json.loads(body) == sent
    assert list(json.loads(body)) == list(sent)
    status, _, body = call(server, "GET", "/profile?name=alice", token=b)
    assert status == 200 and json.loads(body) == sent
    for query in ("name=ALICE", "name=%20alice", "name=nobody", ""):
        assert call(server, "GET", "/profile?" + query, token=b)[:3:2] == (404, "Профиль закрыт\n".encode())

    foreign = json.loads(upload(server, b, media["jpg"])[2])
    never = prefix("alice") + "0" * 48 + ".png"
    refusals = [
        (card(Size=79), 400, "Проверьте параметры профиля"),
        (card(Size=161), 400, "Проверьте параметры профиля"),
        (card(Shade=-1), 400, "Проверьте параметры профиля"),
        (card(Accent="#12345"), 400, "Проверьте параметры профиля"),
        (card(Background=""), 400, "Проверьте параметры профиля"),
        (card(Display="Ж" * 41), 400, "Проверьте параметры профиля"),
        (card(Avatar={"ID": foreign, "X": 50, "Y": 50, "Zoom": 1}), 400, "Неверная область кадрирования"),
        (card(Artwork={"ID": name, "X": 50, "Y": 101, "Zoom": 1}), 400, "Неверная область кадрирования"),
        (card(Artwork={"ID": name, "X": 50, "Y": 50, "Zoom": 4.5}), 400, "Неверная область кадрирования"),
        (card(Header={"ID": never, "X": 50, "Y": 50, "Zoom": 1}), 404, "Файл не найден"),
        (dict(card(), Extra=1), 400, "Некорректные данные"),
    ]
    for body, status, text in refusals:
        code, headers, got = call(server, "PUT", "/profile", body, token=a)
        assert (code, got.decode()) == (status, text + "\n"), body
    status, _, body = call(server, "GET", "/profile?name=alice", token=b)
    assert json.loads(body) == sent  # nothing changed

    hidden = card(Visible=False)
    assert call(server, "PUT", "/profile", hidden, token=a)[0] == 200
    assert call(server, "GET", "/profile?name=alice", token=b)[0] == 404
    assert json.loads(call(server, "GET", "/profile?name=alice", token=a)[2]) == hidden


def test_upload_body_may_take_longer_than_the_read_time_out(server, media):
    """Home connections: a 16 MiB upload gets minutes, not the 12 s of other requests."""
    a = register(server, "alice")
    content = media["png"]
    started = time.monotonic()
    with socket.create_connection((server.host, server.port), timeout=60) as sock:
        sock.sendall(("POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n"
                      "Content-Length: %d\r\n\r\n" % (a, len(content))).encode() + content[:10])
        time.sleep(max(0.0, started + 13 - time.monotonic()))  # past the ordinary read time-out
        sock.sendall(content[10:])
        reply = b""
        while b"\r\n\r\n" not in reply or not reply.endswith(b"\n"):
            chunk = sock.recv(4096)
            if not chunk:
                break
            reply += chunk
    assert reply.startswith(b"HTTP/1.1 200"), reply
    assert reply.split(b"\r\n\r\n", 1)[1].strip().endswith(b'.png"')
