"""Helpers of the shared-catalogue tests: seeded accounts, audio files made
by ffmpeg, and calls of the shared routes."""

import hashlib
import json
import os
import subprocess
import threading
import urllib.parse

import pytest


PASSWORD = "correct horse"
SALT = "ab" * 24
HASH = hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), SALT.encode(), 600000, 32).hex()
OWNER_KEY = "account-" + "0" * 48
NOT_FOUND = "404 page not found"
MEMBERS_ONLY = "Доступ только для участников каталога"
NO_ACCESS = "Нет доступа"
MAX_UPLOAD = 90 * 1024 * 1024


def account(name, storage, friends):
    return {"Name": name, "StorageID": storage, "Salt": SALT, "Hash": HASH, "Friends": friends}


def seed(data, entries=None):
    """owner and member are friends both ways; oneway lists the owner, who does
    not list it back; stranger knows nobody. entries: the shared list."""
    data.mkdir(mode=0o700, exist_ok=True)
    users = {
        "owner": account("owner", OWNER_KEY, ["member", "spare"]),
        "member": account("member", "account-" + "1" * 48, ["owner"]),
        "spare": account("spare", "account-" + "3" * 48, ["owner"]),
        "oneway": account("oneway", "account-" + "2" * 48, ["owner"]),
        "stranger": account("stranger", "account-" + "4" * 48, None),
    }
    (data / "store.json").write_text(json.dumps({"Shared": entries, "Users": users}))


def login(server, name):
    r = server.post("/login", {"Login": name, "Password": PASSWORD})
    assert r.status == 200, r
    return r.json()["token"]


@pytest.fixture
def shared(start_server, data_dir):
    seed(data_dir)
    return start_server(env={"VELLOMAR_SHARED_OWNER": OWNER_KEY})


@pytest.fixture(scope="module")
def audio(tmp_path_factory):
    """Three-second tones in four formats, and a few damaged files."""
    d = tmp_path_factory.mktemp("audio")

    def make(name, *args, source="sine=frequency=440:duration=3"):
        path = d / name
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", source, *args, str(path)],
                       check=True, timeout=120)
        return path.read_bytes()

    files = {
        "flac": make("t.flac", "-ar", "48000", "-sample_fmt", "s16"),
        "wav": make("t.wav", "-ar", "44100"),
        "mp3": make("t.mp3", "-c:a", "libmp3lame", "-b:a", "192k"),
        "ogg": make("t.ogg", "-c:a", "libvorbis"),
        # Ten minutes of a low-rate tone: small to send, seconds to transcode.
        "long": make("long.wav", "-ar", "8000", "-ac", "1", source="sine=frequency=300:duration=600"),
    }
    flac = files["flac"]
    files["bad-streaminfo"] = flac[:7] + b"\x21" + flac[8:]
    files["bad-frames"] = flac[:8192] + bytes((i * 7) & 0xFF for i in range(20000)) + flac[28192:]
    files["garbage"] = b"not audio at all " * 300
    return files


def upload(server, token, body, title="Тон", artist="Генератор", album="", **kw):
    q = urllib.parse.urlencode({"shared": "upload", "title": title, "artist": artist, "album": album})
    return server.post("/catalog?" + q, body, token=token,
                       headers={"Content-Type": "application/octet-stream"}, **kw)


def shared_call(server, method, action, token=None, **query):
    q = urllib.parse.urlencode({"shared": action, **query})
    return server.call(method, "/catalog?" + q, token=token)


def listing(server, token):
    r = shared_call(server, "GET", "list", token)
    assert r.status == 200, r
    return r.json()


def stream(server, track_id, ticket, method="GET", headers=None):
    return server.call(method, "/media/tracks/%s/audio?ticket=%s" % (track_id, ticket), headers=headers)


def leftovers(data):
    """Temporary files of imports and spooled bodies still on disk."""
    shared = data / "shared"
    names = [p.name for p in shared.iterdir()] if shared.exists() else []
    return [n for n in names if n.startswith("import-")] + [p.name for p in data.glob(".upload-*")]


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=bit_rate,codec_name,sample_rate", "-of", "json", str(path)],
                         check=True, capture_output=True, timeout=60).stdout
    return json.loads(out)["streams"][0]


def stored_list(data):
    return [t["ID"] for t in json.loads((data / "store.json").read_text())["Shared"]]


def background_upload(server, token, body):
    box = {}

    def run():
        box["reply"] = upload(server, token, body, timeout=150)

    t = threading.Thread(target=run)
    t.start()
    return t, box


def importing(data):
    shared = data / "shared"
    return shared.exists() and any(p.name.startswith("import-") for p in shared.iterdir())
