"""The benches' shared helpers: a request the server asks to come back later
is tried again, and a failing worker thread or process ends the bench's wait
with its reason instead of leaving it waiting for ever."""
import email.utils
import http.server
import json
import multiprocessing
import os
import pathlib
import sys
import threading
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "bench"))
import benchlib  # noqa: E402

# Bounds on the helpers' own waits here: never reached by a passing test.
WAIT_S = 60


def sends(answers):
    """A send() that gives the answers in turn, and the list of waits slept."""
    answers, slept = list(answers), []
    return (lambda: answers.pop(0)), slept


HOUR_AHEAD = email.utils.formatdate(time.time() + 3600, usegmt=True)


@pytest.mark.parametrize("answers, result, waits", [
    # The wait the answer names, in seconds or as a date (no wait is longer than the longest).
    ([(429, "3", b""), (200, None, b"ok")], (200, b"ok"), [(3, 3)]),
    ([(503, HOUR_AHEAD, b""), (200, None, b"ok")], (200, b"ok"),
     [(benchlib.RETRY_LONGEST_WAIT_S, benchlib.RETRY_LONGEST_WAIT_S)]),
    # None named, or none usable: a doubling wait.
    ([(429, None, b""), (429, "soon", b""), (201, None, b"")], (201, b""),
     [(benchlib.RETRY_FIRST_WAIT_S, benchlib.RETRY_FIRST_WAIT_S * 1.25),
      (benchlib.RETRY_FIRST_WAIT_S * 2, benchlib.RETRY_FIRST_WAIT_S * 2.5)]),
    # Any other answer, a refusal too, is the caller's at once.
    ([(401, None, b"no")], (401, b"no"), []),
])
def test_a_request_the_server_asks_to_come_back_is_tried_again(answers, result, waits):
    send, slept = sends(answers)
    assert benchlib.retrying(send, "a request", sleep=slept.append) == result
    assert len(slept) == len(waits)
    for wait, (low, high) in zip(slept, waits):
        assert low <= wait <= high


def test_a_request_refused_at_every_try_is_a_failure():
    send, slept = sends([(429, "0", b"busy")] * benchlib.RETRY_TRIES)
    with pytest.raises(benchlib.BenchError, match=f"a request: still refused after {benchlib.RETRY_TRIES} tries: "
                                                  "429 b'busy'"):
        benchlib.retrying(send, "a request", sleep=slept.append)
    assert len(slept) == benchlib.RETRY_TRIES - 1


class Sign:
    """A server on loopback whose sign-ins answer the given (status, Retry-After, body) in turn."""

    def __init__(self, answers):
        self.answers, self.seen = list(answers), 0
        sign = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                self.rfile.read(int(self.headers["Content-Length"]))
                sign.seen += 1
                status, retry_after, body = sign.answers.pop(0)
                self.send_response(status)
                if retry_after is not None:
                    self.send_header("Retry-After", retry_after)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def login(self):
        return benchlib.login("127.0.0.1", self.server.server_address[1], "u00001", "127.0.0.1")

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_a_sign_in_refused_for_now_is_tried_again_and_a_wrong_one_fails_in_the_caller():
    busy = json.dumps("Повторите позже").encode()
    sign = Sign([(429, "0", busy), (503, "0", busy), (200, None, b'{"token":"t1"}'),
                 (401, None, json.dumps("Проверьте логин и пароль").encode())])
    try:
        assert sign.login() == "t1" and sign.seen == 3
        # In a worker thread too the failure is the waiting thread's, with its reason.
        with pytest.raises(benchlib.BenchError, match="sign-in 0: login of u00001 failed: 401"):
            benchlib.in_threads(lambda _: sign.login(), [0], "sign-in", WAIT_S)
    finally:
        sign.close()


def test_a_failing_worker_thread_ends_the_wait_at_once():
    release = threading.Event()
    try:
        workers = benchlib.Threads()
        workers.start("slow", release.wait)
        workers.start("quitter", sys.exit, "gone")  # threading alone would drop this silently
        with pytest.raises(benchlib.BenchError, match="quitter: exited: gone"):
            workers.join(WAIT_S)
        assert not release.is_set()  # the other worker was not waited for
    finally:
        release.set()
    assert benchlib.in_threads(lambda i: i * 2, range(4), "double", WAIT_S) == [0, 2, 4, 6]


def put(source, item):
    source.put(item)


@pytest.mark.parametrize("target, args, failure", [
    (put, ("figures",), None),
    (os._exit, (3,), "writer ended with status 3"),
    (os._exit, (0,), "the workers ended having given 0 of 1"),
])
def test_a_worker_process_that_ends_without_its_figures_ends_the_wait(target, args, failure):
    ctx = multiprocessing.get_context("fork")
    source = ctx.Queue()
    proc = ctx.Process(target=target, args=(source, *args) if target is put else args, name="writer", daemon=True)
    proc.start()
    try:
        if failure is None:
            assert benchlib.gather(source, [proc], 1, "figures", WAIT_S) == ["figures"]
        else:
            with pytest.raises(benchlib.BenchError, match=f"figures: {failure}"):
                benchlib.gather(source, [proc], 1, "figures", WAIT_S)
    finally:
        benchlib.stop_processes([proc], WAIT_S)
