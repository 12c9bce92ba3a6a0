"""An Internet Archive track in Debian's Chromium through the real "/stream"
of catalogue-only mode: an MP3 made by ffmpeg, served by the fake archive with
byte ranges, plays in an audio element, and a seek far ahead of what has
arrived lands with a ranged download and plays on."""
import json
import re
import subprocess
from pathlib import Path

from conftest import CATALOG_BASE, CatalogMode
from fakes import ranged

HERE = Path(__file__).resolve().parent
SECONDS = 20
SEEK = 15


def mp3_tone(path):
    """A constant 128 kbit/s tone, so a time maps to a byte offset."""
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=440:duration={SECONDS}", "-c:a", "libmp3lame", "-b:a", "128k", str(path)],
                   check=True, timeout=120)
    return path.read_bytes()


def range_start(hit):
    m = re.fullmatch(r"bytes=(\d+)-\d*", hit.header("Range") or "")
    return int(m.group(1)) if m else None


def test_a_track_plays_and_seeks_through_stream(upstream, tmp_path):
    data = mp3_tone(tmp_path / "tone.mp3")
    # From the start the file comes at a quarter of its playing speed, so at the
    # seek the browser cannot have the 15th second yet; a range further in
    # comes at once.
    slow = ranged(data, drip=(2000, 0.5))
    fast = ranged(data)
    upstream.reset()
    upstream.script("/ia/metadata/tone-item", json.dumps({"files": [{"name": "tone.png"}, {"name": "Tone.mp3"}]}))
    upstream.script("/ia/download/tone-item/Tone.mp3", lambda hit: (slow if not range_start(hit) else fast)(hit))

    catalog = CatalogMode(upstream.env())
    try:
        run = subprocess.run(["node", str(HERE / "stream_in_browser.mjs"), f"{CATALOG_BASE}/stream?id=ia:tone-item",
                              str(SEEK)], capture_output=True, text=True, timeout=400)
    finally:
        catalog.close()
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout.strip().splitlines()[-1])
    assert seen["playing"]["error"] == 0 and abs(seen["playing"]["duration"] - SECONDS) < 1, seen
    assert all(end < SEEK for _, end in seen["atSeek"]["buffered"]), seen
    assert seen["after"]["error"] == 0 and seen["after"]["time"] > SEEK + 1, seen

    downloads = upstream.hits("/ia/download/")
    assert downloads and all(h.path == "/ia/download/tone-item/Tone.mp3" for h in downloads)
    # The seek became a ranged request about three quarters into the file.
    starts = [range_start(h) for h in downloads]
    assert any(s is not None and 0.65 * len(data) <= s <= 0.85 * len(data) for s in starts), (starts, len(data))
    assert all(h.path == "/ia/metadata/tone-item" for h in upstream.hits("/ia/metadata/"))
