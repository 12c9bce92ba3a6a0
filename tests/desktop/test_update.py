"""Self-update against an https update host on loopback port 443: the manifest
check, a signed program replacing the client's own file, and every refusal."""
import http.server
import json
import os
import random
import shutil
import socket
import ssl
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import BUILD, CLIENT, wait_for

PAYLOAD = BUILD / "test-bin" / "update-payload"
RELEASE = Path(__file__).resolve().parents[2] / "scripts" / "release"
CORRUPT = "Файл обновления повреждён"
REFUSED = "Недопустимый адрес обновления"
USER_AGENT = "VellomarMusic/0.3.3"


def openssl(*args, **kw):
    return subprocess.run(["openssl", *args], check=True, capture_output=True, **kw).stdout


class Generated:
    """A body made as it is sent: prefix, then zeros up to length, which is announced in
    full; after cut bytes (when given) the host hangs up; after stall bytes (when given)
    it sends nothing more until resume is set. Counts what it got to send."""

    def __init__(self, length, prefix=b"\x7fELF", cut=None, stall=None):
        self.length, self.prefix, self.cut, self.stall, self.sent = length, prefix, cut, stall, 0
        self.over = threading.Event()  # the host stopped sending
        self.resume = threading.Event()

    def pieces(self):
        end = self.length if self.cut is None else self.cut
        yield self.prefix
        at = len(self.prefix)
        while at < end:
            n = min(1 << 20, end - at)
            if self.stall is not None and at < self.stall:
                n = min(n, self.stall - at)
            elif self.stall is not None:
                self.resume.wait()
            yield bytes(n)
            at += n


def file_pieces(path):
    with open(path, "rb") as f:
        while piece := f.read(1 << 20):
            yield piece


class UpdateHost:
    """An https server on port 443 of a random loopback address, serving what
    each test scripts and recording every request."""

    def __init__(self, folder):
        self.routes = {}  # path -> (status, body, seconds to drip the body over)
        self.requests = []
        folder.mkdir(parents=True, exist_ok=True)
        self.server = self._bind()
        self.ip = self.server.server_address[0]
        self.ca = folder / "ca.pem"
        key, cert = folder / "host.key", folder / "host.pem"
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", str(folder / "ca.key"), "-out", str(self.ca), "-days", "2", "-subj", "/CN=Update test CA")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", str(key),
                "-out", str(folder / "host.csr"), "-subj", f"/CN={self.ip}")
        (folder / "ext").write_text(f"subjectAltName=IP:{self.ip}\n")
        openssl("x509", "-req", "-in", str(folder / "host.csr"), "-CA", str(self.ca), "-CAkey",
                str(folder / "ca.key"), "-CAcreateserial", "-out", str(cert), "-days", "2", "-extfile",
                str(folder / "ext"))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        # The signer: a key pair made for this run only.
        self.signing_key = folder / "signer.pem"
        openssl("genpkey", "-algorithm", "ed25519", "-out", str(self.signing_key))
        self.signer = openssl("pkey", "-in", str(self.signing_key), "-pubout", "-outform", "DER")[-32:].hex()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def _bind(self):
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                host.requests.append((self.path, self.headers.get("User-Agent")))
                status, body, drip = host.routes.get(self.path, (404, b"not here", 0))
                self.send_response(status)
                if isinstance(body, Path):
                    self.send_header("Content-Length", str(body.stat().st_size))
                else:
                    self.send_header("Content-Length", str(len(body) if isinstance(body, bytes) else body.length))
                self.end_headers()
                if not isinstance(body, bytes):
                    try:
                        for piece in body.pieces() if isinstance(body, Generated) else file_pieces(body):
                            self.wfile.write(piece)
                            if isinstance(body, Generated):
                                body.sent += len(piece)
                    except OSError:
                        pass  # the client hung up
                    if isinstance(body, Generated):
                        body.over.set()
                    self.close_connection = True
                    return
                if not drip:
                    self.wfile.write(body)
                    return
                pieces = 10
                for i in range(pieces):
                    self.wfile.write(body[i * len(body) // pieces:(i + 1) * len(body) // pieces])
                    self.wfile.flush()
                    time.sleep(drip / pieces)

        for _ in range(50):
            ip = f"127.{random.randint(1, 254)}.{random.randint(1, 254)}.{random.randint(1, 254)}"
            try:
                server = http.server.ThreadingHTTPServer((ip, 443), Handler)
            except OSError:
                continue
            server.daemon_threads = True
            return server
        raise AssertionError("no loopback address with port 443 free")

    def url(self, path):
        return f"https://{self.ip}{path}"

    def sign(self, data):
        src = self.signing_key.parent / "to-sign"
        src.write_bytes(data)
        return self.sign_file(src)

    def sign_file(self, path):
        return openssl("pkeyutl", "-sign", "-inkey", str(self.signing_key), "-rawin", "-in", str(path))

    def serve_program(self, path, data, signature=None, drip=0):
        self.routes[path] = (200, data, drip)
        self.routes[path + ".sig"] = (200, self.sign(data) if signature is None else signature, 0)

    def env(self):
        return {
            "VL_SETTING_UPDATE_MANIFEST_URL": self.url("/latest.json"),
            "VL_SETTING_UPDATE_HOSTS": self.ip,
            "VL_SETTING_OUTBOUND_CA_FILE": str(self.ca),
            "VL_SETTING_UPDATE_SIGNER": self.signer,
        }

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture(scope="module")
def update_host(tmp_path_factory):
    host = UpdateHost(tmp_path_factory.mktemp("update-host"))
    yield host
    host.close()


def program(size):
    """The payload program padded to size bytes (an ELF file runs with bytes after its end)."""
    data = PAYLOAD.read_bytes()
    assert len(data) <= size
    return data + b"\0" * (size - len(data))


def installed_copy(tmp_path):
    """The client as installed: a copy in a folder of its own, since its own path is what gets replaced."""
    folder = tmp_path / "app"
    folder.mkdir()
    shutil.copy2(CLIENT, folder / "vellomar")
    return folder, folder / "vellomar"


def answer(result):
    return result["value"] if result["ok"] else ("error", result["error"])


def test_manifest_table(start_client, update_host, tmp_path):
    h_url = update_host.url
    env = dict(update_host.env(), https_proxy="http://127.0.0.1:9", HTTPS_PROXY="http://127.0.0.1:9",
               no_proxy="", NO_PROXY="")
    client = start_client(env=env)
    client.wait_ready()
    h = client.harness

    def info(latest, available, url="", notes=""):
        return {"current": "0.3.3", "latest": latest, "available": available, "url": url, "notes": notes}

    good = h_url("/v/vellomar")
    cases = [
        ({"version": "v0.3.4", "url": good, "notes": "Новое"}, info("v0.3.4", True, good, "Новое")),
        ({"version": "0.3.3", "url": good}, info("0.3.3", False)),
        ({"version": "v0.3.3", "url": good}, info("v0.3.3", False)),
        ({"version": "0.3", "url": good}, info("0.3", False)),
        ({"version": "1.0.0-beta", "url": good}, info("1.0.0-beta", True, good)),
        ({"version": "V1.0.0", "url": good}, info("V1.0.0", False)),
        ({"version": "0.10.0", "url": good}, info("0.10.0", True, good)),
        ({"version": "4294967296.0.0", "url": good}, info("4294967296.0.0", False)),
        ({"url": good, "notes": 3}, info("0.3.3", False)),
        ({"version": 4, "url": good}, info("0.3.3", False)),
        ({"version": "9.0.0", "url": 1}, info("9.0.0", False)),
        ({"version": "9.0.0", "url": "https://dl.vellomar.app/x"}, info("9.0.0", False)),
        ({"version": "9.0.0", "url": f"http://{update_host.ip}/x"}, info("9.0.0", False)),
        ({"version": "9.0.0", "url": f"https://u@{update_host.ip}/x"}, info("9.0.0", False)),
        ({"version": "9.0.0", "url": f"https://u:p@{update_host.ip}/x"}, info("9.0.0", False)),
        ({"version": "9.0.0", "url": f"https://{update_host.ip}:8443/x"}, info("9.0.0", False)),
        ({"version": "9.0.0", "url": f"https://{update_host.ip}:443/x"},
         info("9.0.0", True, f"https://{update_host.ip}:443/x")),
        (["v9.0.0"], info("0.3.3", False)),
    ]
    # Direct, although the environment names a proxy.
    assert answer(h.invoke("proxy", {"address": ""})) is None
    for manifest, want in cases:
        update_host.routes["/latest.json"] = (200, json.dumps(manifest).encode(), 0)
        assert answer(h.invoke("check_update")) == want, manifest
    assert {ua for path, ua in update_host.requests if path == "/latest.json"} == {USER_AGENT}

    update_host.routes["/latest.json"] = (200, b"<html>", 0)
    got = answer(h.invoke("check_update"))
    assert got[0] == "error" and "error decoding response body" in got[1]
    for status in (404, 503):
        update_host.routes["/latest.json"] = (status, b"{}", 0)
        assert answer(h.invoke("check_update")) == ("error", f"HTTP status {status} for url ({h_url('/latest.json')})")

    # "system" follows the environment's proxy, here one that refuses connections.
    update_host.routes["/latest.json"] = (200, b"{}", 0)
    assert answer(h.invoke("proxy", {"address": "system"})) is None
    got = answer(h.invoke("check_update"))
    assert got[0] == "error" and "connect" in got[1].lower()
    assert answer(h.invoke("proxy", {"address": "http://127.0.0.1:9"})) is None
    assert answer(h.invoke("check_update")) == got


def test_signed_program_replaces_the_client(start_client, update_host, tmp_path):
    folder, exe = installed_copy(tmp_path)
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    mark = tmp_path / "ran"
    payload = program(1_000_000)
    update_host.serve_program("/release/vellomar", payload)
    client = start_client(program=exe, env=dict(update_host.env(), TMPDIR=str(tmp), VL_TEST_UPDATE_MARK=str(mark)))
    client.wait_ready()
    # The answer may never arrive: the client ends.
    client.harness.steps["main"].put({"kind": "invoke", "cmd": "install_update",
                                      "args": {"url": update_host.url("/release/vellomar")}, "id": -1})
    assert client.wait_exit(timeout=60) == 0
    wait_for(lambda: mark.exists() and mark.read_text().endswith("\n"), timeout=30, what="the new program's run")
    assert mark.read_text() == f"0 {exe}\n"  # started from the program file, with no arguments
    assert exe.read_bytes() == payload
    assert os.stat(exe).st_mode & 0o777 == 0o755
    assert sorted(os.listdir(folder)) == ["vellomar"]  # nothing staged is left
    wait_for(lambda: not os.listdir(tmp), what="the script and its folder removed")


def test_refusals_leave_the_client_running(start_client, update_host, tmp_path):
    folder, exe = installed_copy(tmp_path)
    client = start_client(program=exe, env=update_host.env())
    client.wait_ready()
    h = client.harness

    good = program(1_000_000)
    short = program(999_999)
    signature = update_host.sign(good)
    changed = bytearray(good)
    changed[500_000] ^= 1
    flipped = bytearray(signature)
    flipped[0] ^= 1
    update_host.serve_program("/short", short)
    update_host.serve_program("/magic", b"MZ" + good[2:])
    update_host.serve_program("/unsigned", good)
    del update_host.routes["/unsigned.sig"]
    update_host.serve_program("/sig-size", good, signature=signature[:63])
    update_host.serve_program("/sig-long", good, signature=signature + b"\0")
    update_host.serve_program("/changed", bytes(changed), signature=signature)
    update_host.serve_program("/sig-changed", good, signature=bytes(flipped))

    for path in ("/short", "/magic", "/unsigned", "/sig-size", "/sig-long", "/changed", "/sig-changed"):
        assert answer(h.invoke("install_update", {"url": update_host.url(path)})) == ("error", CORRUPT), path
    assert answer(h.invoke("install_update", {"url": update_host.url("/missing")})) == \
        ("error", f"HTTP status 404 for url ({update_host.url('/missing')})")

    before = len(update_host.requests)
    for url in (f"http://{update_host.ip}/short", f"https://u@{update_host.ip}/short",
                f"https://u:p@{update_host.ip}/short", f"https://{update_host.ip}:8443/short",
                "https://dl.vellomar.app/short", "not a url"):
        assert answer(h.invoke("install_update", {"url": url})) == ("error", REFUSED), url
    assert len(update_host.requests) == before  # nothing was fetched

    assert sorted(os.listdir(folder)) == ["vellomar"]
    assert client.proc.poll() is None
    assert answer(h.invoke("endpoints"))


def test_without_a_signer_nothing_installs(start_client, update_host, tmp_path):
    folder, exe = installed_copy(tmp_path)
    update_host.serve_program("/signed", program(1_000_000))
    client = start_client(program=exe, env=dict(update_host.env(), VL_SETTING_UPDATE_SIGNER=""))
    client.wait_ready()
    assert answer(client.harness.invoke("install_update", {"url": update_host.url("/signed")})) == ("error", CORRUPT)
    assert sorted(os.listdir(folder)) == ["vellomar"]


def test_read_only_program_folder(start_client, update_host, tmp_path):
    """The program folder as a read-only bind mount, in a mount namespace of the client's own."""
    folder, exe = installed_copy(tmp_path)
    update_host.serve_program("/ro", program(1_000_000))
    script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$1"'
    client = start_client(program="unshare", args=["--mount", "--propagation", "private", "sh", "-c", script,
                                                   str(folder), str(exe)], env=update_host.env())
    client.wait_ready()
    h = client.harness
    assert answer(h.invoke("install_update", {"url": update_host.url("/ro")})) == ("error", "Read-only file system")
    assert client.proc.poll() is None
    assert answer(h.invoke("endpoints"))
    assert sorted(os.listdir(folder)) == ["vellomar"]


def test_a_slow_download_holds_no_other_command(start_client, update_host, tmp_path):
    folder, exe = installed_copy(tmp_path)
    update_host.serve_program("/slow", program(1_000_000), signature=b"x" * 64, drip=5)
    client = start_client(program=exe, env=update_host.env())
    client.wait_ready()
    order = client.harness.run({"kind": "together", "steps": [
        {"kind": "invoke", "cmd": "install_update", "args": {"url": update_host.url("/slow")}},
        {"kind": "invoke", "cmd": "endpoints"},
    ]}, timeout=60)
    assert answer(order) == [["endpoints", True], ["install_update", False]]
    assert client.proc.poll() is None


def memory_kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise AssertionError(f"no {field} for process {pid}")


def test_a_large_update_is_checked_from_its_file(start_client, update_host, tmp_path):
    """A 300 MiB program goes to its staging file as it arrives and is checked there: the
    client's peak memory grows by far less than the file, and every refusal removes the file."""
    folder, exe = installed_copy(tmp_path)
    big = tmp_path / "big"
    size = 300 << 20
    with open(big, "wb") as f:
        f.write(PAYLOAD.read_bytes())
        f.truncate(size)  # sparse: the host streams it from the disk
    signature = update_host.sign_file(big)
    with open(big, "r+b") as f:  # one changed byte at the very end: only a check of the whole file sees it
        f.seek(size - 1)
        f.write(b"\1")
    update_host.routes["/big"] = (200, big, 0)
    update_host.routes["/big.sig"] = (200, signature, 0)
    client = start_client(program=exe, env=update_host.env())
    client.wait_ready()
    h = client.harness
    pid = client.proc.pid

    before = memory_kib(pid, "VmRSS")
    got = h.run({"kind": "invoke", "cmd": "install_update", "args": {"url": update_host.url("/big")}}, timeout=180)
    assert answer(got) == ("error", CORRUPT)
    grown = memory_kib(pid, "VmHWM") - before
    assert grown < 100 << 10, f"peak memory grew by {grown} KiB for a {size >> 20} MiB update"
    assert sorted(os.listdir(folder)) == ["vellomar"]

    # Announced above the cap: refused on the head, before the body is read.
    too_large = Generated((512 << 20) + 1)
    update_host.routes["/too-large"] = (200, too_large, 0)
    assert answer(h.invoke("install_update", {"url": update_host.url("/too-large")})) == ("error", CORRUPT)
    assert too_large.over.wait(60), "the host never saw the client hang up"
    assert too_large.sent < 32 << 20, too_large.sent
    # Cut off half-way: the client's error, and nothing staged is left.
    update_host.routes["/cut"] = (200, Generated(4 << 20, cut=2 << 20), 0)
    got = answer(h.invoke("install_update", {"url": update_host.url("/cut")}))
    assert got[0] == "error" and got[1] != CORRUPT, got
    assert sorted(os.listdir(folder)) == ["vellomar"]
    assert client.proc.poll() is None


def test_a_release_from_the_script_installs(start_client, update_host, tmp_path):
    """scripts/release signs a built program with a key read from a file and writes the
    manifest; a client trusting that key finds the release, installs it, and refuses
    the same release with its program changed or its signature missing."""
    key = tmp_path / "release-key.pem"
    openssl("genpkey", "-algorithm", "ed25519", "-out", str(key))
    public = openssl("pkey", "-in", str(key), "-pubout", "-outform", "DER")[-32:].hex()
    built = tmp_path / "built"
    built.write_bytes(program(1_200_000))
    out = tmp_path / "release"
    base = update_host.url("/rel")

    def release(*extra):
        return subprocess.run([str(RELEASE), "--key", str(key), "--url", base, "--version", "0.3.4", "--notes",
                               "Новое", "--out", str(out), "--program", str(built), *extra],
                              capture_output=True, text=True)

    # A key other than the trusted one makes no release; by default the trusted one is the
    # project's release key, which the shipped client carries.
    for extra in ([], ["--signer", update_host.signer]):
        refused = release(*extra)
        assert refused.returncode != 0, extra
        trusted = refused.stderr.strip().rsplit(" ", 1)[-1]
        assert "not the trusted signer" in refused.stderr and len(bytes.fromhex(trusted)) == 32, refused.stderr
    assert not out.exists()
    made = release("--signer", public)
    assert made.returncode == 0, made.stderr
    assert sorted(os.listdir(out)) == ["latest.json", "vellomar-0.3.4", "vellomar-0.3.4.sig"]
    manifest = json.loads((out / "latest.json").read_text())
    assert manifest == {"version": "v0.3.4", "url": f"{base}/vellomar-0.3.4", "notes": "Новое"}
    for name in os.listdir(out):
        update_host.routes[f"/rel/{name}"] = (200, (out / name).read_bytes(), 0)
    update_host.routes["/latest.json"] = update_host.routes["/rel/latest.json"]
    good = (out / "vellomar-0.3.4").read_bytes()
    changed = bytearray(good)
    changed[-1] ^= 1
    update_host.routes["/rel/changed"] = (200, bytes(changed), 0)
    update_host.routes["/rel/changed.sig"] = update_host.routes["/rel/vellomar-0.3.4.sig"]
    update_host.routes["/rel/unsigned"] = (200, good, 0)

    folder, exe = installed_copy(tmp_path)
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    mark = tmp_path / "ran"
    env = dict(update_host.env(), VL_SETTING_UPDATE_SIGNER=public, TMPDIR=str(tmp), VL_TEST_UPDATE_MARK=str(mark))
    client = start_client(program=exe, env=env)
    client.wait_ready()
    h = client.harness
    info = answer(h.invoke("check_update"))
    assert info == {"current": "0.3.3", "latest": "v0.3.4", "available": True, "url": manifest["url"],
                    "notes": "Новое"}
    for path in ("/rel/changed", "/rel/unsigned"):
        assert answer(h.invoke("install_update", {"url": update_host.url(path)})) == ("error", CORRUPT), path
    assert sorted(os.listdir(folder)) == ["vellomar"]

    h.steps["main"].put({"kind": "invoke", "cmd": "install_update", "args": {"url": info["url"]}, "id": -1})
    assert client.wait_exit(timeout=60) == 0
    wait_for(lambda: mark.exists() and mark.read_text().endswith("\n"), timeout=30, what="the new program's run")
    assert exe.read_bytes() == good
    assert sorted(os.listdir(folder)) == ["vellomar"]



def staging_files(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith(".vellomar-update-"))


def stalled_download(start_client, update_host, exe, home, path, length, stall, env=None):
    """A client downloading an update of length bytes whose host stalls after stall
    bytes: the client, the body and the staging file once stall bytes are in it."""
    body = Generated(length, prefix=PAYLOAD.read_bytes(), stall=stall)
    update_host.routes[path] = (200, body, 0)
    update_host.routes[path + ".sig"] = (200, update_host.sign(program(length)), 0)
    client = start_client(program=exe, home=home, env=dict(update_host.env(), **(env or {})))
    client.wait_ready()
    client.harness.steps["main"].put({"kind": "invoke", "cmd": "install_update",
                                      "args": {"url": update_host.url(path)}, "id": -1})
    staged = wait_for(lambda: [p for p in exe.parent.iterdir() if p.name.startswith(".vellomar-update-")
                               and p.stat().st_size >= stall], timeout=60, what="the download half-way")
    assert len(staged) == 1, staged
    return client, body, staged[0]


def test_an_interrupted_download_is_removed_at_the_next_start_and_check(start_client, update_host, tmp_path):
    """A client killed half-way through a download leaves its staging file; the next start
    removes it, and so does a check; nothing else beside the program is touched."""
    folder, exe = installed_copy(tmp_path)
    killed, body, staged = stalled_download(start_client, update_host, exe, tmp_path / "home-1", "/stalled",
                                            4 << 20, 2 << 20)
    killed.proc.kill()
    killed.wait_exit()
    body.resume.set()
    assert staging_files(folder) == [staged.name]

    # Near the staging name, or of it but no regular file: all stay.
    outside = tmp_path / "outside"
    outside.write_bytes(b"keep")
    kept = {".vellomar-update-" + "ab" * 5: b"short", ".vellomar-update-" + "AB" * 6: b"upper case",
            ".vellomar-update-" + "ab" * 6 + ".old": b"suffix", "vellomar-update-" + "ab" * 6: b"no dot"}
    for name, data in kept.items():
        (folder / name).write_bytes(data)
    (folder / (".vellomar-update-" + "cd" * 6)).symlink_to(outside)
    (folder / (".vellomar-update-" + "ef" * 6)).mkdir()
    os.mkfifo(folder / (".vellomar-update-" + "01" * 6))
    untouched = sorted(os.listdir(folder))
    untouched.remove(staged.name)

    client = start_client(program=exe, home=tmp_path / "home-2", env=update_host.env())
    client.wait_ready()
    assert sorted(os.listdir(folder)) == untouched
    assert outside.read_bytes() == b"keep"
    assert all((folder / name).read_bytes() == data for name, data in kept.items())

    # One left while the client runs goes at the next check.
    left = folder / (".vellomar-update-" + "23" * 6)
    left.write_bytes(b"\x7fELF")
    update_host.routes["/latest.json"] = (200, b"{}", 0)
    assert answer(client.harness.invoke("check_update"))["available"] is False
    assert sorted(os.listdir(folder)) == untouched


def test_a_running_download_keeps_its_file(start_client, update_host, tmp_path):
    """Another client of the same program starts and checks while a download is under way
    (separate sessions of one program file): the download's file stays, and the update
    completes and replaces the program."""
    folder, exe = installed_copy(tmp_path)
    mark = tmp_path / "ran"
    length = 3 << 20
    downloading, body, staged = stalled_download(start_client, update_host, exe, tmp_path / "home-1", "/running",
                                                 length, 2 << 20, env={"VL_TEST_UPDATE_MARK": str(mark)})
    other = start_client(program=exe, home=tmp_path / "home-2", env=update_host.env())
    other.wait_ready()
    update_host.routes["/latest.json"] = (200, b"{}", 0)
    assert answer(other.harness.invoke("check_update"))["available"] is False
    assert staging_files(folder) == [staged.name]

    body.resume.set()
    assert downloading.wait_exit(timeout=60) == 0
    wait_for(lambda: mark.exists() and mark.read_text().endswith("\n"), timeout=30, what="the new program's run")
    assert exe.read_bytes() == program(length)
    assert sorted(os.listdir(folder)) == ["vellomar"]
