"""A sound device for one test: a PulseAudio daemon of its own, in a temporary
runtime folder, whose only sink is a null sink. Its monitor is recorded, so a
test hears what a program sends to the speakers. Nothing of the machine's own
sound setup is started or changed."""
import array
import math
import os
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from conftest import SLACK

RATE = 44100
CHANNELS = 2
# One measured block: a tenth of a second.
BLOCKS_PER_SECOND = 10
BLOCK_FRAMES = RATE // BLOCKS_PER_SECOND
# Quieter than this is no sound: the null sink gives exact zeros when nothing plays.
SILENCE_DB = -60.0
# A steady level: this many blocks in a row within this spread.
STEADY_BLOCKS = 8
STEADY_SPREAD_DB = 1.0
# A block holds a tone of a given pitch when its first channel crosses zero
# twice per period, give or take this share.
PITCH_TOLERANCE = 0.05


def decibels(rms):
    return 20 * math.log10(rms) if rms > 0 else -math.inf


class Block:
    """A tenth of a second of the sink's sound: when it ended, its level (the
    power of both channels, in dB of full scale; a delay between the channels
    does not change it) and how often its first channel crossed zero."""

    def __init__(self, at, data):
        samples = array.array("h", data)
        self.at = at
        self.db = decibels(math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768)
        left = samples[0::CHANNELS]
        self.crossings = sum(1 for a, b in zip(left, left[1:]) if (a < 0) != (b < 0))

    def tone(self, hertz):
        expected = 2 * hertz / BLOCKS_PER_SECOND
        return self.db > SILENCE_DB and abs(self.crossings - expected) <= PITCH_TOLERANCE * expected


class SoundProbe:
    """The daemon, and what reaches its sink, block by block."""

    def __init__(self):
        # A socket's name takes at most 107 bytes: the folder is short.
        self.folder = Path(tempfile.mkdtemp(prefix="vl-pa-", dir="/tmp"))
        self.socket = self.folder / "native"
        env = {k: v for k, v in os.environ.items() if not k.startswith(("PULSE_", "XDG_", "DBUS_", "DISPLAY"))}
        env.update({"HOME": str(self.folder), "XDG_RUNTIME_DIR": str(self.folder),
                    "PULSE_RUNTIME_PATH": str(self.folder / "runtime"), "PULSE_STATE_PATH": str(self.folder / "state")})
        self.daemon = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--realtime=no",
             "--high-priority=no", "--log-target=stderr", "--log-level=error",
             f"--load=module-null-sink sink_name=probe rate={RATE} channels={CHANNELS}",
             f"--load=module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # What a client of this daemon needs: it reaches this one only and never starts its own.
        self.env = {"PULSE_SERVER": f"unix:{self.socket}", "PULSE_RUNTIME_PATH": str(self.folder / "runtime"),
                    "PULSE_COOKIE": str(self.folder / "cookie")}
        self.client_env = dict(env, **self.env)
        self.recorder = None
        try:
            self._wait_daemon()
            self.cond = threading.Condition()
            self.blocks = []
            self.recorder = subprocess.Popen(
                ["parec", "--device=probe.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
                 f"--channels={CHANNELS}", "--latency-msec=20"],
                env=self.client_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            threading.Thread(target=self._record, daemon=True).start()
            self._wait(lambda: self.blocks, 20, "the recording to start")
        except BaseException:
            self.close()
            raise

    def _wait_daemon(self):
        deadline = time.monotonic() + 20 * SLACK
        while time.monotonic() < deadline:
            if self.daemon.poll() is not None:
                raise AssertionError("pulseaudio ended: " + self.daemon.stderr.read().decode())
            if self.socket.exists() and subprocess.run(["pactl", "info"], env=self.client_env,
                                                       capture_output=True, timeout=10).returncode == 0:
                return
            time.sleep(0.05)
        raise AssertionError("pulseaudio did not start")

    def _record(self):
        size = BLOCK_FRAMES * CHANNELS * 2
        while len(data := self.recorder.stdout.read(size)) == size:
            block = Block(time.monotonic(), data)
            with self.cond:
                self.blocks.append(block)
                self.cond.notify_all()

    def _wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout * SLACK
        with self.cond:
            while not (value := predicate()):
                left = deadline - time.monotonic()
                if left <= 0 or self.recorder.poll() is not None:
                    raise AssertionError(f"timed out waiting for {what}")
                self.cond.wait(min(left, 1))
            return value

    def now(self):
        return time.monotonic()

    def _since(self, since):
        return [b for b in self.blocks if b.at > since]

    def heard(self, since):
        """What was recorded after `since`, for a failure's message: the last
        blocks' levels and zero crossings."""
        with self.cond:
            return [(round(b.db, 1), b.crossings) for b in self._since(since)][-30:]

    def tone_level(self, since, hertz, expect=None, within=1.5, timeout=20):
        """The level of the first stretch of the tone after `since` that holds
        still (and, with `expect`, is within `within` dB of it); None when
        none comes."""
        def found():
            blocks = self._since(since)
            for i in range(len(blocks) - STEADY_BLOCKS + 1):
                window = blocks[i:i + STEADY_BLOCKS]
                levels = sorted(b.db for b in window)
                if not all(b.tone(hertz) for b in window) or levels[-1] - levels[0] > STEADY_SPREAD_DB:
                    continue
                level = levels[STEADY_BLOCKS // 2]
                if expect is None or abs(level - expect) <= within:
                    return (level,)
            return None

        try:
            return self._wait(found, timeout, "the tone")[0]
        except AssertionError:
            return None

    def close(self):
        for p in (self.recorder, self.daemon):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.recorder:
            self.recorder.stdout.close()
        self.daemon.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)
