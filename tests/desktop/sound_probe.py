"""A sound device for one test: a PulseAudio daemon of its own, in a temporary
runtime folder, whose only sink is a null sink. Its monitor is recorded, so a
test hears what a program sends to the speakers. Nothing of the machine's own
sound setup is started, read or changed."""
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

# scripts/setup unpacks the daemon here from Debian's package rather than
# installing the package, which would also enable a sound service for every
# user of the machine.
DAEMON = Path(__file__).resolve().parents[2] / ".tools" / "pulseaudio"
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


def daemon_files():
    """The daemon's program, its private library folder and its module folder."""
    program = DAEMON / "usr" / "bin" / "pulseaudio"
    libraries = sorted(DAEMON.glob("usr/lib/*/pulseaudio"))
    modules = sorted(DAEMON.glob("usr/lib/pulse-*/modules"))
    if not (os.access(program, os.X_OK) and libraries and modules):
        raise AssertionError(f"no PulseAudio daemon in {DAEMON}: scripts/setup unpacks it there")
    return program, libraries[0], modules[0]


class SoundProbe:
    """The daemon, and what reaches its sink, block by block."""

    def __init__(self):
        program, libraries, modules = daemon_files()
        # A socket's name takes at most 107 bytes: the folder is short.
        self.folder = Path(tempfile.mkdtemp(prefix="vl-pa-", dir="/tmp"))
        self.socket = self.folder / "native"
        # The daemon reads this configuration and this script only, never the
        # machine's or the user's; it registers on no bus (the session bus
        # named here does not exist) and is not a service of systemd's. Its
        # libraries are bound at once: a missing one ends it at the start, and
        # it does not start itself again to bind them.
        (self.folder / "daemon.conf").write_text(
            "daemonize = no\nuse-pid-file = no\nsystem-instance = no\nexit-idle-time = -1\n"
            "realtime-scheduling = no\nhigh-priority = no\nlog-target = stderr\nlog-level = error\n")
        (self.folder / "probe.pa").write_text(
            f"load-module module-null-sink sink_name=probe rate={RATE} channels={CHANNELS}\n"
            f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n")
        (self.folder / "client.conf").write_text("autospawn = no\n")
        no_bus = f"unix:path={self.folder / 'no-bus'}"
        daemon_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.folder),
                      "XDG_RUNTIME_DIR": str(self.folder), "PULSE_RUNTIME_PATH": str(self.folder / "runtime"),
                      "PULSE_STATE_PATH": str(self.folder / "state"), "PULSE_CONFIG": str(self.folder / "daemon.conf"),
                      "DBUS_SESSION_BUS_ADDRESS": no_bus, "DBUS_SYSTEM_BUS_ADDRESS": no_bus,
                      "LD_LIBRARY_PATH": f"{libraries}:{modules}", "LD_BIND_NOW": "1"}
        self.daemon = subprocess.Popen(
            [str(program), "-n", "-F", str(self.folder / "probe.pa"), f"--dl-search-path={modules}"],
            env=daemon_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # What a client of this daemon needs: it reaches this one only and never starts its own.
        self.env = {"PULSE_SERVER": f"unix:{self.socket}", "PULSE_RUNTIME_PATH": str(self.folder / "runtime"),
                    "PULSE_COOKIE": str(self.folder / "cookie"), "PULSE_CLIENTCONFIG": str(self.folder / "client.conf")}
        self.client_env = {k: v for k, v in os.environ.items()
                           if not k.startswith(("PULSE_", "XDG_", "DBUS_", "DISPLAY"))}
        self.client_env.update(self.env, HOME=str(self.folder), XDG_RUNTIME_DIR=str(self.folder))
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
