"""What a listener hears from the desktop client: the device copy of every audio
type the catalogue folder takes plays audibly before and after the equaliser is
used, plays its opening again after a seek back, and the volume control sets the
loudness in every equaliser state, "Flat" as loud as before the equaliser. The
client plays to a PulseAudio daemon of the test's own; its null sink's monitor
is recorded and measured."""
import math
import subprocess

import pytest

from conftest import wait_for
from sound_probe import SoundProbe
from web_page import DIST, StallNudge, interface_with_driver

# Every type the catalogue folder and the import take, as the encoders write
# it, each a tone of its own pitch, in playing order: the bodies that decode
# fastest come last, so a fault that one of them sets off in the equaliser's
# graph is heard in the one after it too.
KINDS = {
    "mp3": (300, ["-c:a", "libmp3lame", "-b:a", "128k"]),
    "ogg": (350, ["-c:a", "libvorbis"]),
    "opus": (410, ["-c:a", "libopus"]),
    "m4a": (480, ["-c:a", "aac"]),
    "wav": (560, ["-c:a", "pcm_s16le"]),
    "flac": (650, ["-c:a", "flac"]),
}
LAST = list(KINDS)[-1]
ARTIST = "Probe Tones"
AMPLITUDE = 0.5
TONE_SECONDS = 60
# The tones of the seek test open with a pitch of their own. A copy over 2 MiB
# (WAV and FLAC here) holds the opening far below the bytes it plays on. The
# opening is long enough to be heard steady through a busy machine's dropouts.
OPENING_HZ = 220
OPENING_SECONDS = 10
# The player's default volume, and a lower one: the element's volume scales the amplitude.
VOLUME = 0.7
LOWER_VOLUME = 0.35
# Lossy encoders move a tone's level a little.
LEVEL_TOLERANCE_DB = 1.5
# A volume step against its ratio, and "Flat" against the level before the equaliser.
STEP_TOLERANCE_DB = 1.0
FLAT_TOLERANCE_DB = 0.5


def db(ratio):
    return 20 * math.log10(ratio)


# A sine's power in dB of full scale, at the default volume.
TONE_DB = db(AMPLITUDE / math.sqrt(2)) + db(VOLUME)


def title(kind):
    return f"Tone {kind.upper()}"


def write_tones(folder, opening=0):
    """Each kind's tone, for `opening` seconds at the opening pitch first."""
    for kind, (hertz, codec) in KINDS.items():
        pitch = rf"if(lt(t\,{opening})\,{OPENING_HZ}\,{hertz})" if opening else hertz
        wave = f"{AMPLITUDE}*sin(2*PI*{pitch}*t)"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        f"aevalsrc={wave}|{wave}:s=44100:d={TONE_SECONDS}", *codec,
                        str(folder / f"{ARTIST} - {title(kind)}.{kind}")], check=True, timeout=120)


@pytest.fixture
def probe():
    p = SoundProbe()
    yield p
    p.close()


def start_with_tones(start_client, tmp_path, probe, opening=0):
    """The client on its own server child with a catalogue of the tones, playing
    to the probe; returns a function running one driver step."""
    catalog = tmp_path / "catalog"
    catalog.mkdir()
    write_tones(catalog, opening)
    interface_with_driver(tmp_path / "probe")
    client = start_client(env={"VELLOMAR_LOCAL": "1", "VELLOMAR_CATALOG": str(catalog), **probe.env})
    client.wait_ready()

    def run(kind, **args):
        answer = client.harness.run({"kind": kind, **args})
        assert answer["ok"], answer
        return answer["value"]

    return run


@pytest.fixture
def step(start_client, tmp_path, probe):
    return start_with_tones(start_client, tmp_path, probe)


@pytest.fixture
def step_with_openings(start_client, tmp_path, probe):
    return start_with_tones(start_client, tmp_path, probe, OPENING_SECONDS)


def enter_as_guest(step):
    wait_for(lambda: step("shown", text="С возвращением!"), timeout=30, what="the sign-in page")
    step("press", name="Продолжить как гость")
    wait_for(lambda: step("shown", text="С кого начнём?"), what="the artist picker")
    step("press", name="Пропустить")
    wait_for(lambda: step("shown", text="Релизы"), what="home")


def save_every_kind(step):
    """Finds the tones in the search and saves each on the device."""
    step("press", name="Поиск")
    step("type", placeholder="Что включить?", text=ARTIST)
    for kind in KINDS:
        wait_for(lambda: step("shown", text=title(kind)), what=f"the search row of {title(kind)}")
        step("pressInRow", row=title(kind), name="Сохранить трек")
    wait_for(lambda: len(step("offline", storage="Гость")["index"]) == len(KINDS), what="every copy saved")
    step("press", name="Поиск")


def open_downloads(step):
    step("press", name="Медиатека", within="nav")
    wait_for(lambda: step("shown", text="Скачанные"), what="the library")
    step("press", name="Скачанные", exact=False)
    wait_for(lambda: all(step("shown", text=title(kind)) for kind in KINDS), what="the downloads list")


def open_player_page(step):
    step("press", name="Плеер", within="nav")
    wait_for(lambda: step("present", selector="input.volume"), what="the player page")


def choose_preset(step, name):
    step("press", name="Настройки", within="nav")
    wait_for(lambda: step("present", selector=".sections"), what="the settings")
    step("press", name="Плеер", within=".sections")
    wait_for(lambda: step("present", selector=".presets"), what="the player settings")
    step("press", name=name, within=".presets")


def play_copy(step, kind):
    """Plays the device copy of the kind from the downloads list."""
    previous = (step("player") or {}).get("src")
    step("pressInRow", row=title(kind))
    wait_for(lambda: (lambda p: p and p["src"] != previous and p["src"].startswith("blob:") and not p["paused"])(
        step("player")), what=f"the device copy of {kind} playing")


def play_copies(step, probe):
    """Plays the device copy of each kind from the downloads list; the level of
    each, None for one that is not heard."""
    levels = {}
    for kind in KINDS:
        since = probe.now()
        play_copy(step, kind)
        levels[kind] = hear_tone(step, probe, since, KINDS[kind][0])
    return levels


def hear_tone(step, probe, since, hertz, attempts=10):
    """The tone's steady level after `since`, or None; a media pipeline stuck
    on a crowded machine is nudged as a listener would."""
    nudge = StallNudge(step)
    for _ in range(attempts):
        level = probe.tone_level(since, hertz, timeout=1)
        if level is not None:
            return level
        nudge(step("player"))
    return None


def check_copies(step, probe, when):
    levels = play_copies(step, probe)
    unheard = [kind for kind, level in levels.items() if level is None]
    assert not unheard, f"silent or not the tone {when}: {unheard}; levels {levels}"
    return levels


def check_volume(step, probe, level, when):
    """The volume control lowers the last kind's tone, playing at `level`, by
    its ratio and raises it back."""
    for volume, expect in ((LOWER_VOLUME, level + db(LOWER_VOLUME / VOLUME)), (VOLUME, level)):
        since = probe.now()
        step("slide", name="Громкость", value=volume)
        heard = probe.tone_level(since, KINDS[LAST][0], expect=expect, within=STEP_TOLERANCE_DB)
        assert heard is not None, (f"volume {volume} {when}: expected {expect:.1f} dB, heard "
                                   f"{probe.heard(since)}")


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_device_copies_are_heard_and_the_volume_holds_around_the_equaliser(step, probe):
    enter_as_guest(step)
    save_every_kind(step)
    open_downloads(step)
    before = check_copies(step, probe, "before the equaliser")
    off = {kind: round(level - TONE_DB, 1) for kind, level in before.items()
           if abs(level - TONE_DB) > LEVEL_TOLERANCE_DB}
    assert not off, f"levels off the tone's {TONE_DB:.1f} dB: {off}"
    # The last copy plays on while the volume and the equaliser change.
    last = before[LAST]
    open_player_page(step)
    check_volume(step, probe, last, "before the equaliser")

    choose_preset(step, "Bass Boost")
    open_downloads(step)
    check_copies(step, probe, "with the equaliser")
    choose_preset(step, "Flat")
    open_downloads(step)
    check_copies(step, probe, "on Flat")

    choose_preset(step, "Bass Boost")
    open_player_page(step)
    since = probe.now()
    boosted = probe.tone_level(since, KINDS[LAST][0])
    assert boosted is not None, f"the tone is not heard with the equaliser: {probe.heard(since)}"
    check_volume(step, probe, boosted, "with the equaliser")
    since = probe.now()
    choose_preset(step, "Flat")
    flat = probe.tone_level(since, KINDS[LAST][0], expect=last, within=FLAT_TOLERANCE_DB)
    assert flat is not None, f"Flat is not as loud as before the equaliser ({last:.1f} dB): {probe.heard(since)}"
    open_player_page(step)
    check_volume(step, probe, last, "on Flat")


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_a_device_copy_plays_its_opening_again_after_a_seek_back(step_with_openings, probe):
    step = step_with_openings
    enter_as_guest(step)
    save_every_kind(step)
    wrong = {}
    for kind in KINDS:
        open_downloads(step)
        since = probe.now()
        play_copy(step, kind)
        open_player_page(step)
        # Past the opening, the copy plays its own pitch.
        if probe.tone_level(since, KINDS[kind][0]) is None:
            wrong[kind] = f"not its tone after the opening: {probe.heard(since)}"
            continue
        since = probe.now()
        step("slide", name="Позиция", value=0)
        if probe.tone_level(since, OPENING_HZ) is None:
            wrong[kind] = f"not the opening after the seek: {probe.heard(since)}"
    assert not wrong, wrong
