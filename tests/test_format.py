"""Every tracked C++ file keeps the house format (.clang-format at the top)."""
import pathlib
import subprocess

TOP = pathlib.Path(__file__).resolve().parents[1]


def test_cxx_files_follow_the_house_format():
    run = subprocess.run([str(TOP / "scripts" / "format"), "--check"], cwd=TOP, capture_output=True, text=True)
    # clang-format names each file and line that differs; the first few are enough to find them.
    assert run.returncode == 0, "run scripts/format:\n" + "\n".join(run.stderr.splitlines()[:40])
