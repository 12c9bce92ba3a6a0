"""A second start hands its arguments to the running client and ends."""
import fcntl
import os
import signal
import time

from conftest import SLACK, wait_for

LINK_A = "vellomar://login?id=A&code=12345678"
LINK_B = "vellomar://login?id=B"


def test_second_start_hands_over_sign_in_links(start_client):
    first = start_client(args=["vellomar://login?id=first&code=00000000"])
    first.wait_ready()

    long_link = "vellomar://login?" + "a" * (160 - 17)
    edge_link = long_link[:159]
    args = [LINK_A, "VELLOMAR://login?id=C", "vellomar://login/id=D", long_link, LINK_B, edge_link, "other"]
    second = first.start_again(args)
    assert second.wait(timeout=15) == 0
    first.harness.wait(lambda: len(first.harness.events_of("login-return")) >= 3, what="login-return events")
    assert first.harness.events_of("login-return") == [LINK_A, LINK_B, edge_link]

    # No arguments: only the window comes forward; and a minimised window is restored.
    first.harness.run({"kind": "window", "op": "minimize"})
    plain = first.start_again()
    assert plain.wait(timeout=15) == 0
    wait_for(lambda: first.window().get("Map State") == "IsViewable", what="raised window")
    time.sleep(0.3)  # a stray event would have arrived by now
    assert len(first.harness.events_of("login-return")) == 3
    assert first.proc.poll() is None
    for p in (second, plain):
        p.stdout.close()
        p.stderr.close()


def test_hung_first_instance_releases_the_second_start(start_client):
    first = start_client()
    first.wait_ready()
    os.kill(first.proc.pid, signal.SIGSTOP)
    try:
        # The hand-over gives up after its 10 s limit; the bound here only
        # tells a give-up from a hang, so it leaves room for a busy machine.
        second = first.start_again([LINK_A])
        assert second.wait(timeout=20 * SLACK) == 0
    finally:
        os.kill(first.proc.pid, signal.SIGCONT)
    second.stdout.close()
    second.stderr.close()


def test_lock_without_a_listener_runs_a_full_client(start_client, tmp_path):
    home = tmp_path / "home"
    folder = home / "run" / "app.vellomar.music"
    folder.mkdir(parents=True)
    os.chmod(home / "run", 0o700)
    os.chmod(folder, 0o700)
    lock = open(folder / "instance.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    (folder / "instance.sock").touch()  # stale, nobody listens
    try:
        client = start_client(home=home)
        client.wait_ready()
    finally:
        lock.close()
