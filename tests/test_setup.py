"""scripts/setup's package step as a fresh machine sees it: stand-ins for
dpkg-query, apt-get, sudo, node and npm come first on PATH, and the script runs
from a copy of the checkout's scripts so nothing of this machine changes."""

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

SUDO = '#!/bin/sh\nexec "$@"\n'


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
    scripts = {"dpkg-query": DPKG_QUERY, "sudo": SUDO}
    for name in ("apt-get", "node", "npm"):
        scripts[name] = LOGGER.format(name=name)
    for name, text in scripts.items():
        (bin_dir / name).write_text(text)
        (bin_dir / name).chmod(0o755)

    def run(states, install_status=0):
        (fake / "states").write_text("".join("%s %s\n" % kv for kv in states.items()))
        env = dict(os.environ, FAKE=str(fake), FAKE_INSTALL_STATUS=str(install_status),
                   PATH="%s:%s" % (bin_dir, os.environ["PATH"]))
        done = subprocess.run([str(top / "scripts" / "setup")], env=env, capture_output=True, text=True,
                              timeout=120)
        logs = {name: (fake / ("%s.log" % name)).read_text().splitlines() if (fake / ("%s.log" % name)).exists()
                else [] for name in ("apt-get", "node", "npm")}
        return done, logs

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
