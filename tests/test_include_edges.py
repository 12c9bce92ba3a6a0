"""The layout's include rules, kept by the test command: each row of FORBIDDEN
is an include edge that no C++ source file of the repository may make."""
import os
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Folders an include may name a header from ("vl/url.h", "store/server.h"),
# after the including file's own folder.
INCLUDE_ROOTS = ("common", "server", "desktop/src")
SOURCE_FOLDERS = ("common", "server", "desktop")
SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}

# A domain folder of the server: one with a CMakeLists.txt of its own.
SERVER_DOMAIN = "server/(%s)/" % "|".join(sorted(p.parent.name for p in ROOT.glob("server/*/CMakeLists.txt")))

# (files that include, files they must not include, why), as regular
# expressions matched at the start of paths from the top of the repository.
FORBIDDEN = [
    ("desktop/src/platform/", "desktop/src/main/", "platform code serves the shell and knows nothing of it"),
    ("desktop/src/discord_rpc/", "desktop/src/main/", "the presence client stands on its own"),
    ("desktop/src/catalog/", "desktop/src/(main|relay|provider_player)/",
     "the catalogue server meets the shell and the relay only through the shared cells"),
    ("desktop/src/relay/", "desktop/src/(main|catalog|provider_player)/",
     "the relay proxy serves the shell and the player without knowing them"),
    ("desktop/src/provider_player/", "desktop/src/(main|catalog)/",
     "the embedded player is driven by the shell and knows nothing of it"),
    ("desktop/src/cells/", "desktop/src/(?!cells/)", "the shared cells are plain values that every part may hold"),
    (SERVER_DOMAIN, "server/main/", "a domain answers requests without knowing the front that routes them"),
    ("server/store/", SERVER_DOMAIN, "the store holds the domains' states without knowing them"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def sources(root):
    for folder in SOURCE_FOLDERS:
        for path in (root / folder).rglob("*"):
            if path.suffix in SUFFIXES and path.is_file():
                yield path


def resolve(root, path, name):
    """The repository path of an included header; None when it is not one of
    ours (generated headers, system headers written with quotes)."""
    for base in (path.parent, *(root / r for r in INCLUDE_ROOTS)):
        candidate = pathlib.Path(os.path.normpath(base / name))
        if candidate.is_file() and root in candidate.parents:
            return candidate.relative_to(root).as_posix()
    return None


def edges(root):
    for path in sorted(sources(root)):
        source = path.relative_to(root).as_posix()
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            target = resolve(root, path, name)
            if target:
                yield source, target


def violations(root, rows):
    found = []
    for source, target in edges(root):
        for src, dst, why in rows:
            if re.match(src, source) and re.match(dst, target):
                found.append("%s includes %s: %s" % (source, target, why))
    return found


def test_no_forbidden_include_edges():
    found = violations(ROOT, FORBIDDEN)
    assert not found, "\n".join(found)


def test_every_row_names_folders_that_exist():
    # A row whose folders were renamed away would pass for ever without checking anything.
    files = [p.relative_to(ROOT).as_posix() for p in sources(ROOT)]
    for src, dst, _ in FORBIDDEN:
        assert any(re.match(src, f) for f in files), src
        assert any(re.match(dst, f) for f in files), dst


def test_a_planted_edge_is_found(tmp_path):
    tree = {
        "desktop/src/main/app.h": "",
        "desktop/src/platform/tray.cpp": '#include "../main/app.h"\n#include "tray.h"\n',
        "desktop/src/platform/tray.h": '#include <string>\n#include "vl/settings.h"\n',
        "server/main/call.h": "",
        "server/media/media.cpp": '#include "main/call.h"\n',
        "server/store/server.h": '#  include "../media/media.h"\n',
        "server/media/media.h": "",
    }
    for name, text in tree.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    assert violations(tmp_path, FORBIDDEN) == [
        "desktop/src/platform/tray.cpp includes desktop/src/main/app.h: "
        "platform code serves the shell and knows nothing of it",
        "server/media/media.cpp includes server/main/call.h: "
        "a domain answers requests without knowing the front that routes them",
        "server/store/server.h includes server/media/media.h: "
        "the store holds the domains' states without knowing them",
    ]
