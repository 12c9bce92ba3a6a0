"""The client's log in its state folder: a record of a fatal signal (the
process still ends by that signal), and a line when its server child ends
while the client runs."""
import os
import re
import shutil
import signal

from conftest import BUILD, CLIENT, wait_for
from test_server_child import client_beside, parent_of

LOG = "app.vellomar.music/vellomar.log"
STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ"


def record_of(log, program, pid, sig):
    """The record of a fatal signal and its backtrace's frames."""
    found = re.search(
        rf"^{STAMP} {program}\[{pid}\]: fatal signal {sig} \({sig.name}\), code 0, sent by process \d+, "
        rf"thread \d+, build [\w.]+\n((?:.*\n)+?){STAMP} {program}\[{pid}\]: end of the record of signal {sig}\n",
        log, re.M)
    assert found, log
    frames = found.group(1).splitlines()
    assert len(frames) >= 3 and all("[0x" in f for f in frames), frames


def test_fatal_signal_leaves_a_record_in_the_state_folder(start_client, tmp_path):
    for sig, state in ((signal.SIGSEGV, None), (signal.SIGABRT, tmp_path / "state")):
        env = {"XDG_STATE_HOME": str(state)} if state else {}
        client = start_client(env=env)
        client.wait_ready()
        client.proc.send_signal(sig)
        assert client.wait_exit(30) == -sig
        log = ((state or client.home / ".local/state") / LOG).read_text()
        record_of(log, "vellomar", client.proc.pid, sig)


def command_of(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return None


def server_child(client):
    """The server among the client's children (the web view's processes are children too)."""
    return wait_for(lambda: next((int(p) for p in os.listdir("/proc") if p.isdigit() and parent_of(p) ==
                                  str(client.proc.pid) and command_of(p) == "vellomar-server"), None),
                    what="the server child")


def test_the_server_childs_unexpected_end_is_logged_with_its_status(start_client, tmp_path):
    # A child that ends by itself with a status of its own.
    folder = client_beside(tmp_path / "fake", "printf 'http://127.0.0.1:5555\\n'; sleep 1; exit 3") \
        if (tmp_path / "fake").mkdir() is None else None
    client = start_client(program=folder / "vellomar", env={"VELLOMAR_LOCAL": "1"})
    client.wait_ready()
    log = client.home / ".local/state" / LOG
    wait_for(lambda: log.exists() and re.search(rf"^{STAMP} vellomar\[{client.proc.pid}\]: the server child "
                                                        r"(\d+) ended unexpectedly: exit status 3$",
                                                        log.read_text(), re.M), what="the child's end in the log")
    assert client.proc.poll() is None  # the client goes on
    client.stop()

    # The real server, ended by a fault: it writes its own record, the client says how it ended.
    app = tmp_path / "app"
    app.mkdir()
    shutil.copy(CLIENT, app / "vellomar")
    shutil.copy(BUILD / "test-bin" / "vellomar-server", app / "vellomar-server")
    data = tmp_path / "data"
    client = start_client(program=app / "vellomar", env={"VELLOMAR_DATA": str(data)},
                          home=tmp_path / "home2")
    client.wait_ready()
    child = server_child(client)
    os.kill(child, signal.SIGSEGV)
    log = client.home / ".local/state" / LOG
    wait_for(lambda: log.exists() and f"vellomar[{client.proc.pid}]: the server child {child} ended unexpectedly: "
             f"killed by signal 11 (SIGSEGV)\n" in log.read_text(), what="the child's end in the log")
    record_of((data / "server.log").read_text(), "vellomar-server", child, signal.SIGSEGV)
    assert client.proc.poll() is None
