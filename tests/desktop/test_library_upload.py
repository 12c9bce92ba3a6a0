"""A signed-in user's like in a large library reaches the server from the page's
request worker in the real client: the page's own fetch refuses the library's
upload, so only the worker can deliver it, and the revision it brings back is
stored with the local copy."""
import hashlib
import json

import pytest

from conftest import wait_for
from web_page import DIST, driver_steps, interface_with_driver

ACCOUNT = "listener"
PASSWORD = "worker upload"
STORAGE = "account-" + "7" * 48
# A library this large is written and uploaded after the frame that shows the change.
TRACKS = 600


def track(i):
    return {"ID": "vl:" + format(i + 1, "024x"), "Title": f"Song {i}", "Artist": f"Band {i % 30}", "Album": ""}


def seed_store(data):
    """The server's store with one password account whose library is at revision 1."""
    data.mkdir(mode=0o700)
    salt = "cd" * 24
    tracks = [track(i) for i in range(TRACKS)]
    library = {"Revision": 1, "Artists": ["Band 1"], "Likes": [t["ID"] for t in tracks[1:200]], "Albums": [],
               "Tracks": tracks, "Lists": [], "Privacy": {}}
    account = {"Name": ACCOUNT, "StorageID": STORAGE, "Salt": salt, "Friends": [], "Library": library,
               "Hash": hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), salt.encode(), 600000, 32).hex()}
    store = data / "store.json"
    store.write_text(json.dumps({"Users": {ACCOUNT: account}}))
    store.chmod(0o600)
    return store


def stored_library(store):
    return json.loads(store.read_text())["Users"][ACCOUNT]["Library"]


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_a_like_uploads_from_the_worker(start_client, tmp_path):
    store = seed_store(tmp_path / "data")
    catalog = tmp_path / "catalog"
    catalog.mkdir()
    interface_with_driver(tmp_path / "probe")
    client = start_client(env={"VELLOMAR_DATA": str(tmp_path / "data"), "VELLOMAR_CATALOG": str(catalog)})
    client.wait_ready()
    step = driver_steps(client)
    wait_for(lambda: step("shown", text="С возвращением!"), timeout=30, what="the sign-in page")
    # The first track is the current one, its heart in the player.
    prefs = {"started": True, "onlineMeta": False, "preload": False, "restore": 2, "lastQueue": [track(0)]}
    step("storage", key="settings:" + STORAGE, value=json.dumps(prefs))
    assert step("refuseUploads") == 0
    step("type", placeholder="Логин или почта", text=ACCOUNT)
    step("type", placeholder="Пароль", text=PASSWORD)
    step("press", name="Войти")
    wait_for(lambda: step("shown", text="Релизы"), what="home")

    step("press", name="Любимые")
    wait_for(lambda: stored_library(store)["Revision"] == 2 or step("refuseUploads") > 0, timeout=30,
             what="the upload")
    assert step("refuseUploads") == 0, "the upload went from the page's own fetch"
    stored = stored_library(store)
    assert stored["Likes"][-1] == track(0)["ID"]
    assert len(stored["Likes"]) == 200 and len(stored["Tracks"]) == TRACKS
    # The answer came back through the worker: its revision is kept with the local copy.
    wait_for(lambda: json.loads(step("storage", key="library:" + STORAGE))["Revision"] == 2,
             what="the returned revision in the local copy")
    assert json.loads(step("storage", key="library:" + STORAGE))["Likes"] == stored["Likes"]
