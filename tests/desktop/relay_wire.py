"""What the relay proxy tests share: the client's listening ports, CONNECT
clients on raw sockets, and the answers the proxy gives."""
import os
import socket

FORBIDDEN = b"HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n"
BAD_GATEWAY = b"HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n"
ESTABLISHED = b"HTTP/1.1 200 Connection Established\r\n\r\n"
TOKEN = "0123456789ABCDEF" * 3


def _socket_inodes(pid):
    out = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            out[target[8:-1]] = int(fd)
    return out


def tcp_sockets(pid):
    """(local port, state, fd) of the process's IPv4 TCP sockets."""
    inodes = _socket_inodes(pid)
    found = []
    with open(f"/proc/{pid}/net/tcp") as f:
        next(f)
        for line in f:
            parts = line.split()
            local, state, inode = parts[1], parts[3], parts[9]
            if inode in inodes:
                found.append((int(local.split(":")[1], 16), state, inodes[inode]))
    return found


def listening_ports(pid):
    return {port for port, state, _ in tcp_sockets(pid) if state == "0A"}


def close_on_exec(pid, fd):
    with open(f"/proc/{pid}/fdinfo/{fd}") as f:
        for line in f:
            if line.startswith("flags:"):
                return bool(int(line.split()[1], 8) & 0o2000000)
    return False


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return True
    except OSError:
        return False


def connect(port, head=None):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    if head is not None:
        s.sendall(head)
    return s


def read_until_end(s, timeout=3.0):
    """Everything up to the end of the stream (or a reset), and whether it ended."""
    s.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data, True
            data += chunk
    except ConnectionResetError:
        return data, True
    except socket.timeout:
        return data, False


def read_exactly(s, n, timeout=10.0):
    s.settimeout(timeout)
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def open_tunnel(port, host):
    s = connect(port, f"CONNECT {host}:443 HTTP/1.1\r\nHost: {host}:443\r\n\r\n".encode())
    answer = read_exactly(s, len(ESTABLISHED))
    assert answer == ESTABLISHED, answer
    return s
