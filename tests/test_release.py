"""scripts/release's command line: asked for help it prints how to call it and
ends well; a call it cannot read gets what is wrong and the same text, and
fails. (Making a release is tested with the client, in desktop/test_update.py.)"""

import pathlib
import subprocess

import pytest

RELEASE = pathlib.Path(__file__).resolve().parent.parent / "scripts" / "release"


def release(*args):
    return subprocess.run([str(RELEASE), *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["--key", "k.pem", "--help"]])
def test_help_prints_the_usage(args):
    got = release(*args)
    assert (got.returncode, got.stderr) == (0, ""), got
    assert got.stdout.startswith("usage: scripts/release --key FILE --url BASE")
    assert all(option in got.stdout for option in ("  --key FILE ", "  --url BASE ", "  --program FILE ", " --help "))


@pytest.mark.parametrize("args, error", [
    (["--key"], "release: --key needs a value"),
    (["--bogus", "x"], "release: unknown option --bogus"),
    (["--url", "https://dl.example"], "release: --key FILE is required"),
])
def test_a_call_it_cannot_read_gets_the_usage(args, error):
    got = release(*args)
    assert got.returncode == 1 and got.stdout == "", got
    first, _, rest = got.stderr.partition("\n")
    assert first == error
    assert rest == release("--help").stdout
