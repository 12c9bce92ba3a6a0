"""The real interface in the desktop client: a guest plays a catalogue track of
the client's own server child."""
import pytest

from conftest import ARTEFACTS, wait_for
from web_page import DIST, StallNudge, interface_with_driver, screenshot, tone

# The track is long enough that a slow machine's late look at the clock still finds it playing.
def start_with_interface(start_client, tmp_path, track_seconds=120):
    """The client on its own server child with a one-track catalogue, showing the
    real interface; returns the client and a function running one driver step."""
    catalog = tmp_path / "catalog"
    catalog.mkdir()
    # A WAV file: on a busy machine WebKit's media pipeline was seen to stall
    # early in a FLAC stream, with the clock stuck and data still to come.
    tone(catalog / "Lumen Harbor - Tidal Lines.wav", track_seconds)
    # The client serves its pages from tmp_path / "probe" when that folder exists.
    interface_with_driver(tmp_path / "probe")
    # The test machines have no sound device: GStreamer's null audio sink,
    # ranked first, stands in for one so the clock runs as it would on speakers.
    client = start_client(env={"VELLOMAR_LOCAL": "1", "VELLOMAR_CATALOG": str(catalog),
                               "GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX"})
    client.wait_ready()

    def step(kind, label="main", **args):
        answer = client.harness.run({"kind": kind, **args}, label)
        assert answer["ok"], answer
        return answer["value"]

    return client, step


def enter_and_play(step):
    """Enters as a guest and plays "Tidal Lines" from its release card; returns the
    audio element's state once its time has started."""
    wait_for(lambda: step("shown", text="С возвращением!"), timeout=30, what="the sign-in page")
    step("press", name="Продолжить как гость")
    wait_for(lambda: step("shown", text="С кого начнём?"), what="the artist picker")
    step("press", name="Пропустить")
    wait_for(lambda: step("shown", text="Релизы"), what="home")
    # The release card plays the catalogue file of the same names once the
    # page has the catalogue list; before that it opens the search instead.
    for _ in range(20):
        step("press", name="Tidal Lines", exact=False)
        try:
            return wait_for(lambda: (lambda p: p if p and p["time"] > 0.5 else None)(step("player")), timeout=5,
                            what="playback")
        except AssertionError:
            if step("present", selector="[role=dialog]"):
                step("press", name="Закрыть")
    raise AssertionError(f"nothing played: {step('player')}")


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_a_catalogue_track_plays_through_the_server_child(start_client, tmp_path):
    client, step = start_with_interface(start_client, tmp_path)
    played = enter_and_play(step)
    assert played["src"].startswith("http://127.0.0.1:") and "/media/tracks/vl:" in played["src"], played
    assert played["crossOrigin"] == "anonymous", played
    seen = []
    nudge = StallNudge(step)

    def moved_on():
        now = step("player")
        seen.append(now)
        nudge(now)
        return now if now["time"] > played["time"] + 0.5 else None

    try:
        later = wait_for(moved_on, what="time moving on")
    except AssertionError:
        raise AssertionError(f"time did not move on from {played}: last seen {seen[-3:]}")
    assert not later["paused"] and later["error"] == 0, later

    step("press", name="Плеер")
    wait_for(lambda: step("shown", text="Очередь"), what="the player page")
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    screenshot(client.env, ARTEFACTS / "player-page.png")
