"""The now-playing page in a real browser: what streaming software shows for
each value of the now-playing cell."""
import re
import shutil
import subprocess

import pytest

CHROMIUM = shutil.which("chromium")

CASES = [
    ('["<b>T</b>","A & B",true,false]', '<main style="font-size: 13px;"><b>&lt;b&gt;T&lt;/b&gt;</b>'
                                         '<small>A &amp; B</small></main>'),
    ('["Трек","",false,false]', '<main style="font-size: 18px;"><b>Трек</b><small></small></main>'),
    ('["T","A",false,true]', '<main hidden=""></main>'),
    ('["","A",false,false]', '<main hidden=""></main>'),
    ("null", '<main hidden=""></main>'),
    (None, '<main hidden=""></main>'),  # a broken cell: an empty body
]


@pytest.mark.skipif(not CHROMIUM, reason="no chromium")
def test_what_the_page_shows(start_probe, tmp_path):
    runs = []
    for i, (value, _) in enumerate(CASES):
        probe = start_probe()
        probe.send("break now_playing" if value is None else "playing " + value)
        runs.append(subprocess.Popen(
            [CHROMIUM, "--headless=new", "--disable-gpu", "--no-sandbox", f"--user-data-dir={tmp_path}/{i}",
             "--virtual-time-budget=3000", "--dump-dom", probe.base + "/obs"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))
    for (value, want), run in zip(CASES, runs):
        out, _ = run.communicate(timeout=120)
        assert re.findall(r"<main.*?</main>", out) == [want], value
