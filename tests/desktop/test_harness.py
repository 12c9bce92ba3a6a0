"""The harness's step channel: a step goes to the page that can run it, never to
the poll of a page that is gone or was replaced (a killed client's, a page
loaded again)."""
import http.client
import json
import socket
import threading

from conftest import Harness


def poll(harness, page, out=None):
    """One page's request for its next step; gives (or puts in `out`) the step."""
    conn = http.client.HTTPConnection("127.0.0.1", harness.port, timeout=60)
    conn.request("GET", f"/next?label=main&page={page}")
    step = json.loads(conn.getresponse().read())
    conn.close()
    if out is not None:
        out.append(step)
    return step


def say_ready(harness, page):
    conn = http.client.HTTPConnection("127.0.0.1", harness.port, timeout=60)
    conn.request("POST", "/ready", body=json.dumps({"label": "main", "page": page, "host": "object"}))
    conn.getresponse().read()
    conn.close()


def waiting_polls(harness, count):
    """Until `count` polls wait in the harness for a step."""
    harness.wait(lambda: harness.polling >= count, what="waiting polls")


def test_a_page_replaced_by_a_newer_one_gets_no_more_steps():
    harness = Harness()
    try:
        say_ready(harness, "first")
        old = []
        left = threading.Thread(target=poll, args=(harness, "first", old))
        left.start()
        waiting_polls(harness, 1)
        say_ready(harness, "second")
        harness.steps["main"].put({"kind": "shown", "id": 1})
        assert poll(harness, "second") == {"kind": "shown", "id": 1}
        left.join(60)
        assert old == [{"kind": "idle"}]
    finally:
        harness.close()


def test_a_step_waits_for_the_next_poll_when_the_page_that_polled_is_gone():
    harness = Harness()
    try:
        say_ready(harness, "only")
        gone = socket.create_connection(("127.0.0.1", harness.port))
        gone.sendall(f"GET /next?label=main&page=only HTTP/1.1\r\nHost: 127.0.0.1:{harness.port}\r\n\r\n".encode())
        waiting_polls(harness, 1)
        gone.close()  # its client was killed while it waited
        harness.steps["main"].put({"kind": "shown", "id": 1})
        assert poll(harness, "only") == {"kind": "shown", "id": 1}
    finally:
        harness.close()


def test_a_file_is_served_in_the_ranges_a_media_element_asks_for():
    harness = Harness()
    harness.files["/a.wav"] = ("audio/wav", bytes(range(10)))
    try:
        for asked, status, body, span in ((None, 200, bytes(range(10)), None),
                                          ("bytes=4-", 206, bytes(range(4, 10)), "bytes 4-9/10"),
                                          ("bytes=2-3", 206, b"\x02\x03", "bytes 2-3/10"),
                                          ("bytes=-2", 206, b"\x08\x09", "bytes 8-9/10"),
                                          ("bytes=10-", 416, b"", "bytes */10")):
            conn = http.client.HTTPConnection("127.0.0.1", harness.port, timeout=60)
            conn.request("GET", "/a.wav", headers={"Range": asked} if asked else {})
            r = conn.getresponse()
            assert (r.status, r.read(), r.getheader("Content-Range")) == (status, body, span), asked
            conn.close()
    finally:
        harness.close()
