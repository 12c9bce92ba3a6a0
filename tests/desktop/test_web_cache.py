"""The offline cache inside the desktop client: a catalogue track played to its
end stays in the client's data folder, plays from there after a restart
without the catalogue, and the page's store takes more than 1 GiB."""
import pytest

from conftest import wait_for
from web_page import DIST, StallNudge, driver_steps, interface_with_driver, tone

GUEST = "Гость"
LARGE_MIB = 1152  # above WebKit's default per-origin quota of 1 GiB


def enter_as_guest(step, first_start):
    wait_for(lambda: step("shown", text="С возвращением!"), timeout=30, what="the sign-in page")
    step("press", name="Продолжить как гость")
    if first_start:
        wait_for(lambda: step("shown", text="С кого начнём?"), what="the artist picker")
        step("press", name="Пропустить")
    wait_for(lambda: step("shown", text="Релизы"), what="home")


def playing(step, after=0.3):
    player = step("player")
    return player if player and player["time"] > after and not player["paused"] else None


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_a_played_track_stays_on_the_device_across_restarts(start_client, tmp_path):
    catalog = tmp_path / "catalog"
    catalog.mkdir()
    # A WAV file: on a busy machine the media pipeline was seen to stall near the end of a short FLAC.
    audio = catalog / "Lumen Harbor - Tidal Lines.wav"
    tone(audio, 3)
    size = audio.stat().st_size
    interface_with_driver(tmp_path / "probe")
    home = tmp_path / "home"
    env = {"VELLOMAR_LOCAL": "1", "VELLOMAR_CATALOG": str(catalog), "GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX"}

    client = start_client(env=env, home=home)
    client.wait_ready()
    step = driver_steps(client)
    enter_as_guest(step, first_start=True)
    # The release card plays the catalogue file of the same names once the page
    # has the catalogue list; before that it opens the search instead.
    for _ in range(20):
        step("press", name="Tidal Lines", exact=False)
        try:
            wait_for(lambda: playing(step, after=0), timeout=5, what="playback")
            break
        except AssertionError:
            if step("present", selector="[role=dialog]"):
                step("press", name="Закрыть")
    played = step("player")
    assert "/media/tracks/vl:" in played["src"], played
    track_id = played["src"].split("/media/tracks/")[1].split("/")[0]

    # At its end the track is saved: the body under the guest's key, its size indexed.
    seen = {}
    nudge = StallNudge(step)

    def saved():
        seen.update(offline=step("offline", storage=GUEST), player=step("player"), toast=step("toast"))
        nudge(seen["player"])
        offline = seen["offline"]
        return offline if f"{GUEST}:{track_id}" in offline["keys"] and track_id in offline["index"] else None

    try:
        offline = wait_for(saved, timeout=30, what="the saved track")
    except AssertionError as error:
        raise AssertionError(f"{error}; last seen {seen}") from None
    assert offline["index"][track_id] == size, (offline, size)

    # The page's store takes more than WebKit's default quota in the client's data folder.
    stored = step("storeLarge", key=f"{GUEST}:large-body", mib=LARGE_MIB, timeout=300)
    assert stored == LARGE_MIB * 1024 * 1024
    client.stop()

    # Without the catalogue file, the saved copy plays from the device.
    audio.unlink()
    again = start_client(env=env, home=home)
    again.wait_ready()
    step = driver_steps(again)
    enter_as_guest(step, first_start=False)
    assert f"{GUEST}:{track_id}" in step("offline", storage=GUEST)["keys"]
    step("press", name="Медиатека")
    step("press", name="Скачанные", exact=False)
    wait_for(lambda: step("shown", text="Слушать всё"), what="the downloads list")
    step("press", name="Слушать всё")
    replayed = wait_for(lambda: playing(step), what="playback from the device")
    assert replayed["src"].startswith("blob:"), replayed
    assert replayed["error"] == 0, replayed
