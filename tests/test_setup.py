"""scripts/setup's package step as a fresh machine sees it: stand-ins for
dpkg-query, apt-get, sudo, node and npm come first on PATH, and the script runs
from a copy of the checkout's scripts so nothing of this machine changes. The
stand-in apt-get downloads a package built here with dpkg-deb."""

import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

# What dpkg-query says of each package: a status, or None for a package the
# package lists do not know (dpkg-query then complains and exits 1). Packages
# not named here are installed.
DPKG_QUERY = r"""#!/bin/sh
rc=0
for a in "$@"; do
  case "$a" in -*) continue ;; esac
  state=$(sed -n "s/^$a //p" "$FAKE/states" | head -n 1)
  case "$state" in
    unknown) echo "dpkg-query: no packages found matching $a" >&2; rc=1 ;;
    "") printf 'ii %s\n' "$a" ;;
    *) printf '%s %s\n' "$state" "$a" ;;
  esac
done
exit $rc
"""

LOGGER = r"""#!/bin/sh
echo "$*" >> "$FAKE/{name}.log"
case " $* " in *" install "*) exit "${{FAKE_INSTALL_STATUS:-0}}" ;; esac
[ "{name}" = npm ] && mkdir -p node_modules
exit 0
"""

# Downloads $FAKE/debs/NAME.deb into the current folder as apt-get would name
# it; with $FAKE/no-lists (package lists never fetched) only after an update.
APT_GET = r"""#!/bin/sh
echo "$*" >> "$FAKE/apt-get.log"
case " $* " in
  *" install "*) exit "${FAKE_INSTALL_STATUS:-0}" ;;
  *" update "*) rm -f "$FAKE/no-lists" ;;
  *" download "*)
    [ -e "$FAKE/no-lists" ] && { echo "E: Can't select candidate" >&2; exit 100; }
    for a in "$@"; do
      case "$a" in -*|download) ;; *) cp "$FAKE/debs/$a.deb" "./${a}_16.1-2_amd64.deb" || exit 100 ;; esac
    done ;;
esac
exit 0
"""

# The daemon's stand-in notes how it was run and fails as the real one does
# when its private libraries are not on the library path.
DAEMON = r"""#!/bin/sh
echo "$* LD_LIBRARY_PATH=$LD_LIBRARY_PATH LD_BIND_NOW=$LD_BIND_NOW" >> "$FAKE/daemon.log"
case ":$LD_LIBRARY_PATH:" in */usr/lib/x86_64-linux-gnu/pulseaudio:*) ;; *) exit 127 ;; esac
echo "pulseaudio 16.1"
"""

SUDO = '#!/bin/sh\nexec "$@"\n'


def build_deb(folder, name, files):
    """A package NAME holding `files` (path: (text, mode)), as Debian's archive has it."""
    root = folder / name
    (root / "DEBIAN").mkdir(parents=True)
    (root / "DEBIAN" / "control").write_text(
        "Package: %s\nVersion: 16.1-2\nArchitecture: amd64\nMaintainer: Nobody <nobody@localhost>\n"
        "Description: a stand-in\n" % name)
    for path, (text, mode) in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)
        (root / path).chmod(mode)
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", str(root), str(folder / ("%s.deb" % name))],
                   check=True, capture_output=True)
    shutil.rmtree(root)


@pytest.fixture
def machine(tmp_path):
    top = tmp_path / "checkout"
    (top / "scripts").mkdir(parents=True)
    for name in ("setup", "env"):
        shutil.copy2(ROOT / "scripts" / name, top / "scripts" / name)
    (top / "web").mkdir()
    (top / "web" / "package-lock.json").write_text('{"lockfileVersion": 3}\n')
    fake = tmp_path / "fake"
    fake.mkdir()
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    scripts = {"dpkg-query": DPKG_QUERY, "sudo": SUDO, "apt-get": APT_GET}
    for name in ("node", "npm"):
        scripts[name] = LOGGER.format(name=name)
    for name, text in scripts.items():
        (bin_dir / name).write_text(text)
        (bin_dir / name).chmod(0o755)
    (fake / "debs").mkdir()
    build_deb(fake / "debs", "pulseaudio", {
        "usr/bin/pulseaudio": (DAEMON, 0o755),
        "usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecore-16.1.so": ("", 0o644),
        "usr/lib/pulse-16.1/modules/module-null-sink.so": ("", 0o644),
        "usr/lib/systemd/user/pulseaudio.service": ("[Service]\n", 0o644)})
    # Unpacked by an earlier run, unless a test removes it.
    daemon = top / ".tools" / "pulseaudio" / "usr" / "bin" / "pulseaudio"
    daemon.parent.mkdir(parents=True)
    daemon.write_text(DAEMON)
    daemon.chmod(0o755)

    def run(states, install_status=0):
        (fake / "states").write_text("".join("%s %s\n" % kv for kv in states.items()))
        env = dict(os.environ, FAKE=str(fake), FAKE_INSTALL_STATUS=str(install_status),
                   PATH="%s:%s" % (bin_dir, os.environ["PATH"]))
        done = subprocess.run([str(top / "scripts" / "setup")], env=env, capture_output=True, text=True,
                              timeout=120)
        logs = {name: (fake / ("%s.log" % name)).read_text().splitlines() if (fake / ("%s.log" % name)).exists()
                else [] for name in ("apt-get", "node", "npm", "daemon")}
        return done, logs

    run.top = top
    run.fake = fake
    return run


def listed_packages():
    """The package names scripts/setup asks for, in its order."""
    text = (ROOT / "scripts" / "setup").read_text()
    body = text.split("packages=(", 1)[1].split("\n)", 1)[0]
    names = []
    for line in body.splitlines():
        line = line.split("#", 1)[0]
        names += line.split()
    return names


def test_missing_packages_are_installed_and_setup_goes_on(machine):
    listed = listed_packages()
    states = {"libwebkit2gtk-4.1-dev": "un", "chromium": "un", "ffmpeg": "rc", "xvfb": "iU",
              "openbox": "unknown"}
    assert set(states) <= set(listed)
    done, logs = machine(states)
    assert done.returncode == 0, done.stderr
    assert "update" in logs["apt-get"][0].split()
    install = logs["apt-get"][1].split()
    assert install[0] == "install"
    named = [a for a in install[1:] if not a.startswith("-")]
    assert named == [p for p in listed if p in states]
    assert len(logs["apt-get"]) == 2
    # Then the Node.js check and the interface's packages.
    assert any(line.startswith("-e") for line in logs["node"])
    assert logs["npm"] == ["ci --no-audit --no-fund --loglevel=error"]


def test_nothing_missing_calls_no_package_manager(machine):
    done, logs = machine({})
    assert done.returncode == 0, done.stderr
    assert logs["apt-get"] == []
    assert logs["npm"] == ["ci --no-audit --no-fund --loglevel=error"]


def test_a_failing_step_says_which(machine):
    done, logs = machine({"chromium": "un"}, install_status=100)
    assert done.returncode != 0
    assert "apt-get install" in done.stderr and "failed with status 100" in done.stderr, done.stderr
    assert "setup: line " in done.stderr


def test_the_sound_daemon_is_unpacked_and_its_package_never_installed(machine):
    # Debian's pulseaudio package enables a sound service for every user.
    assert "pulseaudio" not in listed_packages()
    tools = machine.top / ".tools"
    shutil.rmtree(tools / "pulseaudio")
    done, logs = machine({})
    assert done.returncode == 0, done.stderr
    assert logs["apt-get"] == ["download -q pulseaudio"]
    assert (tools / "pulseaudio" / "usr" / "lib" / "systemd" / "user" / "pulseaudio.service").exists()
    assert sorted(p.name for p in tools.iterdir() if p.name.startswith("pulseaudio")) == ["pulseaudio"]
    # Run once, with its own libraries bound at once.
    [check] = logs["daemon"]
    assert check.startswith("--version LD_LIBRARY_PATH=%s/pulseaudio" % tools), check
    assert check.endswith("/usr/lib/x86_64-linux-gnu/pulseaudio LD_BIND_NOW=1"), check
    assert "pulseaudio 16.1" in done.stdout

    # A later run leaves it as it is, even when the rest of setup runs again
    # (the logs go on from the first run).
    for stamp in tools.glob("setup-done-*"):
        stamp.unlink()
    done, logs = machine({"ffmpeg": "un"})
    assert done.returncode == 0, done.stderr
    assert [line.split()[0] for line in logs["apt-get"]] == ["download", "update", "install"]
    assert len(logs["daemon"]) == 1


def test_a_removed_daemon_is_unpacked_again_though_nothing_else_changed(machine):
    done, logs = machine({})
    assert done.returncode == 0, done.stderr
    assert logs["apt-get"] == []
    shutil.rmtree(machine.top / ".tools" / "pulseaudio")
    done, logs = machine({})
    assert done.returncode == 0, done.stderr
    assert logs["apt-get"] == ["download -q pulseaudio"]
    assert (machine.top / ".tools" / "pulseaudio" / "usr" / "bin" / "pulseaudio").exists()


def test_without_package_lists_the_daemon_is_downloaded_after_an_update(machine):
    shutil.rmtree(machine.top / ".tools" / "pulseaudio")
    (machine.fake / "no-lists").touch()
    done, logs = machine({})
    assert done.returncode == 0, done.stderr
    assert logs["apt-get"] == ["download -q pulseaudio", "update -q", "download -q pulseaudio"]
    assert (machine.top / ".tools" / "pulseaudio" / "usr" / "bin" / "pulseaudio").exists()


def test_a_daemon_that_does_not_run_fails_setup_and_is_not_taken_for_done(machine):
    tools = machine.top / ".tools"
    shutil.rmtree(tools / "pulseaudio")
    good = machine.fake / "debs" / "pulseaudio.deb"
    good.rename(machine.fake / "good.deb")
    build_deb(machine.fake / "debs", "pulseaudio", {"usr/bin/pulseaudio": ("#!/bin/sh\nexit 127\n", 0o755)})
    done, logs = machine({})
    assert done.returncode != 0
    assert "--version" in done.stderr and "failed with status 127" in done.stderr, done.stderr
    assert not (tools / "pulseaudio").exists()
    assert not list(tools.glob("setup-done-*"))
    # The next run unpacks it again.
    (machine.fake / "good.deb").rename(good)
    done, logs = machine({})
    assert done.returncode == 0, done.stderr
    assert logs["apt-get"] == ["download -q pulseaudio"] * 2
    assert (tools / "pulseaudio" / "usr" / "bin" / "pulseaudio").exists()
