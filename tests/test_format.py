"""Every tracked C++ file keeps the house format (.clang-format at the top), and
the interface's files the one Prettier writes (web/.prettierrc.json)."""
import pathlib
import subprocess

TOP = pathlib.Path(__file__).resolve().parents[1]


def test_files_follow_the_house_format():
    run = subprocess.run([str(TOP / "scripts" / "format"), "--check"], cwd=TOP, capture_output=True, text=True)
    # Both formatters name each file (clang-format each line) that differs; the first few are enough to find them.
    assert run.returncode == 0, "run scripts/format:\n" + "\n".join(run.stderr.splitlines()[:40])
