"""The API base: the override variable, and the local server child that
lives exactly as long as the client."""
import os
import shutil
import signal
import stat
import textwrap

from conftest import CLIENT, BUILD, wait_for


def client_beside(tmp_path, line_script):
    """A copy of the client with a fake server next to it (a copy, since the
    client finds its server beside its own resolved program file)."""
    folder = tmp_path / "app"
    folder.mkdir()
    shutil.copy(CLIENT, folder / "vellomar")
    server = folder / "vellomar-server"
    server.write_text(textwrap.dedent(f"""\
        #!/bin/sh
        echo "$@" > "{folder}/started"
        {line_script}
        cat > /dev/null
        echo done > "{folder}/stdin-closed"
        """))
    server.chmod(server.stat().st_mode | stat.S_IEXEC)
    return folder


def test_child_runs_with_the_client_and_ends_with_it(start_client, tmp_path):
    folder = client_beside(tmp_path, r"printf 'http://127.0.0.1:5555\r\n'")
    client = start_client(program=folder / "vellomar", env={"VELLOMAR_LOCAL": "1"})
    client.wait_ready()
    assert (folder / "started").read_text() == "--child\n"
    assert not (folder / "stdin-closed").exists()
    os.kill(client.proc.pid, signal.SIGKILL)
    client.wait_exit()
    wait_for(lambda: (folder / "stdin-closed").exists(), what="child to see the end of its input")


def test_real_server_child(start_client, tmp_path):
    server = BUILD / "test-bin" / "vellomar-server"
    if not server.exists():
        return  # the server program is not part of this build yet
    folder = tmp_path / "app"
    folder.mkdir()
    shutil.copy(CLIENT, folder / "vellomar")
    shutil.copy(server, folder / "vellomar-server")
    client = start_client(program=folder / "vellomar", env={"VELLOMAR_DATA": str(tmp_path / "data")})
    client.wait_ready()
    children = [p for p in os.listdir("/proc") if p.isdigit() and parent_of(p) == str(client.proc.pid)]
    assert children, "no server child"
    os.kill(client.proc.pid, signal.SIGKILL)
    client.wait_exit()
    wait_for(lambda: state_of(children[0]) in (None, "Z"), what="child to end")


def stat_fields(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(") ", 1)[1].split()
    except (OSError, IndexError):
        return None


def parent_of(pid):
    fields = stat_fields(pid)
    return fields[1] if fields else None


def state_of(pid):
    fields = stat_fields(pid)
    return fields[0] if fields else None


def test_refused_listen_lines_stop_the_start(start_client, tmp_path):
    cases = [
        ("printf 'http://localhost:5555\\n'", {"VELLOMAR_LOCAL": "1"}, "API startup failed"),
        ("exit 0", {"VELLOMAR_DATA": ""}, "API startup failed"),
        ("printf 'http://127.0.0.1:\\377\\n'", {"VELLOMAR_LOCAL": "1"}, "stream did not contain valid UTF-8"),
    ]
    for i, (script, env, text) in enumerate(cases):
        folder = client_beside(tmp_path / str(i), script) if (tmp_path / str(i)).mkdir() is None else None
        client = start_client(program=folder / "vellomar", env=env)
        assert client.wait_exit(20) == 101
        assert client.proc.stderr.read().decode() == f"Failed to setup app: {text}\n"
        assert (folder / "started").exists()
        # Released, not killed: the child sees its input end and stops by itself.
        wait_for(lambda: (folder / "stdin-closed").exists() or script == "exit 0", what="child to end")


def test_missing_server_program_and_override_without_child(start_client, tmp_path):
    folder = tmp_path / "lonely"
    folder.mkdir()
    shutil.copy(CLIENT, folder / "vellomar")
    client = start_client(program=folder / "vellomar", env={"VELLOMAR_LOCAL": "1"})
    assert client.wait_exit() == 101
    assert client.proc.stderr.read().decode() == "Failed to setup app: No such file or directory\n"

    with_fake = client_beside(tmp_path / "x", "printf 'http://127.0.0.1:5555\\n'") \
        if (tmp_path / "x").mkdir() is None else None
    api = start_client(program=with_fake / "vellomar",
                       env={"VELLOMAR_LOCAL": "1", "VELLOMAR_API": "https://api.example.test///"})
    api.wait_ready()
    assert not (with_fake / "started").exists()
