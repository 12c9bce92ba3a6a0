"""A fatal signal leaves a record in the server's log in its data folder, and
the process still ends by that signal."""
import re
import signal

from conftest import wait_for


def test_fatal_signal_leaves_a_record(start_server, data_dir):
    for sig in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL):
        server = start_server()
        assert server.get("/").status  # serving
        server.proc.send_signal(sig)
        assert server.proc.wait(timeout=30) == -sig, sig.name
        log = (data_dir / "server.log").read_text()
        record = re.search(
            r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ vellomar-server\[%d\]: fatal signal %d \(%s\), code 0, "
            r"sent by process \d+, thread \d+, build [\w.]+\n((?:.*\n)+?)"
            r"\d{4}-.* vellomar-server\[%d\]: end of the record of signal %d\n" % (
                server.proc.pid, sig, sig.name, server.proc.pid, sig), log, re.M)
        assert record, log
        frames = record.group(1).splitlines()
        assert len(frames) >= 3 and all("[0x" in f for f in frames), frames


def test_log_lives_beside_the_store(start_server, data_dir):
    server = start_server()
    server.proc.send_signal(signal.SIGTERM)  # not fatal in that sense: no record
    server.proc.wait(timeout=30)
    assert (data_dir / "server.log").exists()
    assert (data_dir / "server.log").stat().st_mode & 0o777 == 0o600
    assert "fatal signal" not in (data_dir / "server.log").read_text()
