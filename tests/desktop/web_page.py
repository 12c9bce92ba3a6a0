"""The real interface in the desktop client, with the test driver beside it."""
import shutil
import subprocess
import sys
import time
from pathlib import Path

DIST = Path(__file__).resolve().parents[2] / "web" / "dist"
DRIVER = Path(__file__).resolve().parent / "driver" / "driver.js"


def interface_with_driver(folder, dist=DIST):
    """A copy of the built interface whose page also loads the test driver."""
    shutil.copytree(dist, folder)
    shutil.copy(DRIVER, folder / "driver.js")
    index = folder / "index.html"
    page = index.read_text()
    assert "</head>" in page
    index.write_text(page.replace("</head>", '<script type="module" src="/driver.js"></script></head>', 1))


def tone(path, seconds):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
                    "-ar", "44100", "-sample_fmt", "s16", str(path)], check=True, timeout=120)


def screenshot(env, path):
    """The whole X display as a picture, through ffmpeg's X11 capture."""
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "x11grab", "-video_size", "1920x1080",
                    "-i", env["DISPLAY"], "-frames:v", "1", str(path)], check=True, timeout=60, env=env)


def driver_steps(client):
    """A step runner for the driver in the client's main window: each answer must be ok."""

    def step(kind, timeout=20.0, **args):
        answer = client.harness.run({"kind": kind, **args}, timeout=timeout)
        assert answer["ok"], answer
        return answer["value"]

    return step


class StallNudge:
    """On a crowded machine WebKit's media pipeline was seen to stall early in a
    track: the element plays on paper, its clock stuck, waiting for data it has.
    Pausing and playing again, as a listener would, brings the sound back. A
    test waiting on the clock calls this with each look at the player."""

    def __init__(self, step, stuck_seconds=5.0, most=3):
        self.step, self.stuck_seconds, self.most = step, stuck_seconds, most
        self.nudges = 0
        self.last = None

    def __call__(self, player):
        now = time.monotonic()
        if not player or player["paused"] or self.last is None or player["time"] != self.last[0]:
            self.last = (player["time"], now) if player and not player["paused"] else None
            return
        if now - self.last[1] < self.stuck_seconds or self.nudges >= self.most:
            return
        self.nudges += 1
        print(f"media pipeline stuck at {player}; pause and play", file=sys.stderr)
        self.step("press", name="Пауза")
        self.step("press", name="Играть")
        self.last = None

