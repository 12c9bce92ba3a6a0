"""The catalogue-only client leaves a record of a fatal signal in its log in
the state folder, and still ends by that signal."""
import re
import signal

from conftest import CatalogMode


def test_fatal_signal_leaves_a_record(tmp_path):
    mode = CatalogMode({"XDG_STATE_HOME": str(tmp_path)})
    try:
        mode.proc.send_signal(signal.SIGSEGV)
        assert mode.proc.wait(timeout=30) == -signal.SIGSEGV
    finally:
        mode.close()
    log = (tmp_path / "app.vellomar.music" / "vellomar-catalog.log").read_text()
    pid = mode.proc.pid
    found = re.search(rf"^\S+ \S+Z vellomar-catalog\[{pid}\]: fatal signal 11 \(SIGSEGV\), code 0, sent by process "
                      rf"\d+, thread \d+, build [\w.]+\n((?:.*\n)+?)\S+ \S+Z vellomar-catalog\[{pid}\]: "
                      rf"end of the record of signal 11\n", log, re.M)
    assert found, log
    assert len(found.group(1).splitlines()) >= 3
