"""The real interface's overlay card in the desktop client: turned on from the
settings, it opens in its own window, follows the main window's player over
the shared channel and acts on it, and its close button closes the window."""
import pytest

from conftest import ARTEFACTS, wait_for
from test_overlay import overlay_ids, viewable_overlay
from test_web_player import DIST, enter_and_play, screenshot, start_with_interface


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_the_card_follows_and_drives_the_main_player(start_client, tmp_path):
    client, step = start_with_interface(start_client, tmp_path)
    enter_and_play(step)

    step("press", name="Настройки")
    step("press", name="Оверлей")
    step("press", name="Карточка", exact=False)
    wait_for(lambda: viewable_overlay(client), what="the overlay window")
    client.harness.wait(lambda: any(r["label"] == "overlay" for r in client.harness.ready), what="the card's page")

    # The card greets the main page and is answered with what plays.
    wait_for(lambda: step("shown", label="overlay", text="Tidal Lines"), what="the track on the card")
    assert step("shown", label="overlay", text="Lumen Harbor")
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    screenshot(client.env, ARTEFACTS / "overlay-card-over-main.png")

    step("press", label="overlay", name="Играть")
    wait_for(lambda: step("player")["paused"], what="the main player paused from the card")
    step("press", label="overlay", name="Играть")
    wait_for(lambda: not step("player")["paused"], what="the main player playing again")

    # Closing turns the mode off; the main page's next overlay command removes the window.
    step("press", label="overlay", name="Закрыть")
    wait_for(lambda: overlay_ids(client) == [], what="the overlay window closed")
    assert client.proc.poll() is None
    assert not step("player")["paused"]
