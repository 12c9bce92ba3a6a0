"""The folder "shared" after the starts that can leave it out of step with
the list: a kill -9 in the middle of an import or a removal, and a start
without a store that names its recordings. Audio the list does not name is
moved aside into "shared/unlisted/<date>", never deleted, and only when the
list was read from a store.json; files the server never writes stay as they
are. The test variant ends itself at a named point (VL_SETTING_KILL_POINT)
just as a kill -9 there would."""

import datetime
import http.client
import re
import signal

import pytest

from conftest import SLACK
from shared_helpers import OWNER_KEY, audio, login, seed, shared_call, stored_list, upload  # noqa: F401

KEEP = "vl:" + "1" * 24
GONE = "vl:" + "2" * 24
STRAY = "9" * 24 + ".mp3"  # an audio name no list names
AUDIO_NAME = re.compile(r"^[0-9a-f]{24}\.(flac|mp3)$")
# Recordings set aside at earlier starts: one long ago, one of yesterday.
OLD_ASIDE = ("2000-01-01", "a" * 24 + ".mp3")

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


def set_aside(folder):
    """{(date folder, name): bytes} of what "shared/unlisted" holds."""
    unlisted = folder / "unlisted"
    if not unlisted.exists():
        return {}
    return {(day.name, f.name): f.read_bytes() for day in unlisted.iterdir() for f in day.iterdir()}


def utc_day(days_ago=0):
    return (datetime.datetime.now(datetime.timezone.utc).date() - datetime.timedelta(days=days_ago)).isoformat()


def no_store(data):
    (data / "store.json").unlink()


def unreadable_store(data):
    (data / "store.json").write_text('{"Shared": [')


def only_spare(data):
    (data / "store.json").rename(data / "store.json.spare")


def upload_wav(server, token, sounds):
    return upload(server, token, sounds["wav"], timeout=120 * SLACK)


def remove_gone(server, token, sounds):
    return shared_call(server, "DELETE", "remove", token, id=GONE)


# before: what is done to the data folder ahead of the start (or point and
# change: the change a kill cuts off there); listed: the list after the start
# (None: the start fails); moved: the names moved aside, "new" standing for
# the upload the kill cut off.
STARTS = {
    # No store: nothing names the recordings, and nothing may be taken for it.
    "no store.json": dict(before=no_store, listed=[], moved=set()),
    # A damaged store ends the start before anything is looked at.
    "unreadable store.json": dict(before=unreadable_store, listed=None, moved=set()),
    # The spare is an older document, not the store: the start is as without one.
    "only store.json.spare": dict(before=only_spare, listed=[], moved=set()),
    # The new recording has its name but the list is not yet saved.
    "kill during an import": dict(point="shared-placed", change=upload_wav, listed=[KEEP, GONE],
                                  moved={STRAY, "new"}),
    # The entry is gone from the saved list but its file not yet deleted.
    "kill during a removal": dict(point="shared-unlisted", change=remove_gone, listed=[KEEP],
                                  moved={STRAY, file_of(GONE, "FLAC")}),
}


@pytest.mark.parametrize("start", STARTS.values(), ids=STARTS.keys())
def test_audio_the_list_does_not_name_is_moved_aside_only_against_a_stored_list(start_server, data_dir, audio,
                                                                                start):
    seed(data_dir, [entry(KEEP, "MP3"), entry(GONE, "FLAC")])
    folder = data_dir / "shared"
    folder.mkdir(mode=0o700)
    recordings = {file_of(KEEP, "MP3"): audio["mp3"], file_of(GONE, "FLAC"): audio["flac"], STRAY: b"stray"}
    for name, body in {**recordings, **FOREIGN}.items():
        (folder / name).write_bytes(body)
    # A folder with an audio file's name, and an audio name inside it.
    (folder / ("7" * 24 + ".mp3")).mkdir()
    (folder / ("7" * 24 + ".mp3") / ("8" * 24 + ".mp3")).write_bytes(b"nested")
    earlier = {OLD_ASIDE: b"old", (utc_day(1), "b" * 24 + ".mp3"): b"recent"}
    for (day, name), body in earlier.items():
        (folder / "unlisted" / day).mkdir(parents=True, exist_ok=True)
        (folder / "unlisted" / day / name).write_bytes(body)

    env = {"VELLOMAR_SHARED_OWNER": OWNER_KEY}
    if "point" in start:
        server = start_server(env={**env, "VL_SETTING_KILL_POINT": start["point"]})
        try:
            reply = start["change"](server, login(server, "owner"), audio)
        except (ConnectionError, http.client.HTTPException):
            reply = None
        assert reply is None, "the server went on past %s: %r" % (start["point"], reply)
        assert server.proc.wait(timeout=30 * SLACK) == -signal.SIGKILL
    else:
        start["before"](data_dir)
    # The recordings placed here, and what an import cut off left.
    left = audio_files(folder) - recordings.keys()
    before = {**recordings, **{name: (folder / name).read_bytes() for name in left}}

    if start["listed"] is None:
        failed = start_server(env=env, expect_line=False)
        assert failed.proc.wait(timeout=30 * SLACK) == 1
    else:
        restarted = start_server(env=env)
        if (data_dir / "store.json").exists():
            r = shared_call(restarted, "GET", "list", login(restarted, "owner"))
            assert r.status == 200 and [t["ID"] for t in r.json()["tracks"]] == start["listed"]
            assert stored_list(data_dir) == start["listed"]

    stayed = audio_files(folder)
    aside = set_aside(folder)
    moved = {name: body for (day, name), body in aside.items() if (day, name) not in earlier}
    # Every recording is where it was or aside, byte for byte: none is deleted.
    assert stayed | moved.keys() == before.keys() and not stayed & moved.keys()
    for name, body in before.items():
        assert ((folder / name).read_bytes() if name in stayed else moved[name]) == body, name
    new = before.keys() - recordings.keys()
    assert len(new) == ("new" in start["moved"])
    assert moved.keys() == (start["moved"] - {"new"}) | (new if "new" in start["moved"] else set())
    assert {day for (day, name) in aside if name in moved} <= {utc_day(0), utc_day(1)}
    # What was set aside long ago goes when the sweep acts, and only then.
    swept = bool(start["moved"])
    assert {k: aside[k] for k in earlier if k in aside} == {k: v for k, v in earlier.items()
                                                            if not (swept and k == OLD_ASIDE)}
    for name, body in FOREIGN.items():
        assert (folder / name).read_bytes() == body, name
    assert (folder / ("7" * 24 + ".mp3") / ("8" * 24 + ".mp3")).read_bytes() == b"nested"
