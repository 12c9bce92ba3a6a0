"""The folder "shared" after a kill -9 in the middle of an import or a removal:
after the next start every audio file there is one the list names, every
listed entry keeps its file, and files the server never writes stay as they
are. The test variant ends itself at a named point (VL_SETTING_KILL_POINT)
just as a kill -9 there would."""

import http.client
import json
import re
import signal

import pytest

from conftest import SLACK
from shared_helpers import OWNER_KEY, audio, login, seed, shared_call, stored_list, upload  # noqa: F401

KEEP = "vl:" + "1" * 24
GONE = "vl:" + "2" * 24
AUDIO_NAME = re.compile(r"^[0-9a-f]{24}\.(flac|mp3)$")

# Names in the folder that are not the server's audio: never touched.
FOREIGN = {
    "notes.txt": b"mine",
    "3" * 24 + ".wav": b"other format",
    "4" * 23 + ".mp3": b"short name",
    "ABCDEF" + "5" * 18 + ".mp3": b"upper case",
    "6" * 24 + ".mp3.bak": b"copy",
}


def entry(track_id, fmt):
    return {"ID": track_id, "Title": "T", "Artist": "A", "Album": "", "Format": fmt,
            "SampleRate": 48000 if fmt == "FLAC" else 0, "Bits": 16 if fmt == "FLAC" else 0, "duration": 3}


def file_of(track_id, fmt):
    return track_id[3:] + (".flac" if fmt == "FLAC" else ".mp3")


def audio_files(folder):
    return {p.name for p in folder.iterdir() if p.is_file() and AUDIO_NAME.match(p.name)}


def upload_wav(server, token, sounds):
    return upload(server, token, sounds["wav"], timeout=120 * SLACK)


def remove_gone(server, token, sounds):
    return shared_call(server, "DELETE", "remove", token, id=GONE)


@pytest.mark.parametrize("point, change, listed_after", [
    # The new recording has its name but the list is not yet saved.
    ("shared-placed", upload_wav, [KEEP, GONE]),
    # The entry is gone from the saved list but its file not yet deleted.
    ("shared-unlisted", remove_gone, [KEEP]),
])
def test_a_killed_change_leaves_no_audio_the_list_does_not_name(start_server, data_dir, audio, point, change,
                                                                 listed_after):
    seed(data_dir, [entry(KEEP, "MP3"), entry(GONE, "FLAC")])
    folder = data_dir / "shared"
    folder.mkdir(mode=0o700)
    (folder / file_of(KEEP, "MP3")).write_bytes(audio["mp3"])
    (folder / file_of(GONE, "FLAC")).write_bytes(audio["flac"])
    for name, body in FOREIGN.items():
        (folder / name).write_bytes(body)
    # A folder with an audio file's name, and an audio name inside it.
    (folder / ("7" * 24 + ".mp3")).mkdir()
    (folder / ("7" * 24 + ".mp3") / ("8" * 24 + ".mp3")).write_bytes(b"nested")

    env = {"VELLOMAR_SHARED_OWNER": OWNER_KEY}
    server = start_server(env={**env, "VL_SETTING_KILL_POINT": point})
    owner = login(server, "owner")
    try:
        reply = change(server, owner, audio)
    except (ConnectionError, http.client.HTTPException):
        reply = None
    assert reply is None, "the server went on past %s: %r" % (point, reply)
    assert server.proc.wait(timeout=30 * SLACK) == -signal.SIGKILL

    restarted = start_server(env=env)
    stored = stored_list(data_dir)
    assert stored == listed_after
    r = shared_call(restarted, "GET", "list", login(restarted, "owner"))
    assert r.status == 200 and [t["ID"] for t in r.json()["tracks"]] == stored
    formats = {t["ID"]: t["Format"] for t in json.loads((data_dir / "store.json").read_text())["Shared"]}
    assert audio_files(folder) == {file_of(i, formats[i]) for i in stored}
    assert (folder / file_of(KEEP, "MP3")).read_bytes() == audio["mp3"]
    if GONE in stored:
        assert (folder / file_of(GONE, "FLAC")).read_bytes() == audio["flac"]
    for name, body in FOREIGN.items():
        assert (folder / name).read_bytes() == body, name
    assert (folder / ("7" * 24 + ".mp3") / ("8" * 24 + ".mp3")).read_bytes() == b"nested"
