#!/usr/bin/env python3
"""Fails when an include under src/ runs against the layer order.

The rule: a file in folder F may include files of F itself and of any folder in a lower
layer. Folders in the same layer never include each other (scan and sessions, say, are
peers: neither may use the other). src/main.cc sits above every layer. On top of that:
  - sessions/logs/ (the log-reading hot loop) includes only core/, sessions/logs/ and the
    types-only sessions/records.h, so it and its fuzz target stay free of SQLite;
  - scan/standing/ (the conventions that weigh a planning folder's facts) includes only core/,
    parser/, scan/standing/ and scan/standing.h, so it stays pure;
  - parser/detail/ (the outline reader's pieces and the codecs' insides) is included only from
    parser/: other folders use the parsers' own headers;
  - GTK, WebKit, GLib/GIO/D-Bus and inotify headers are included only in platform/;
  - SQLite is called only in store/: everything else goes through its statement wrapper.

Usage: check_layers.py [SRC_DIR]   (defaults to the src/ beside this script's folder)
"""

import pathlib
import re
import sys

# Lowest first. Folders in one inner list form one layer.
LAYERS = [
    ["core"],
    ["parser", "ignore", "store", "web_assets"],
    ["scan", "sessions"],
    ["queries", "settings", "updater"],
    ["tray", "watcher"],
    ["app"],
    ["commands"],
    ["bridge"],
    ["platform"],
]
RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
MAIN_RANK = len(LAYERS)

# Subfolders held to a narrower set of includes (path prefixes below src/).
RESTRICTED = {
    "sessions/logs/": ("core/", "sessions/logs/", "sessions/records.h"),
    # The conventions that weigh a planning folder's facts: pure, fed by the parsers alone.
    "scan/standing/": ("core/", "parser/", "scan/standing/", "scan/standing.h"),
}

# Folders whose headers only their own tree includes (path prefix below src/ -> who may).
PRIVATE = {
    "parser/detail/": "parser/",
}

TOOLKIT = re.compile(r"#\s*include\s*<(gtk|gdk|glib|gio|webkit2?|JavaScriptCore|libdbusmenu[^/]*)/|"
                     r"#\s*include\s*<sys/inotify\.h>")
SQLITE = re.compile(r"#\s*include\s*<sqlite3\.h>|\bsqlite3_\w+\s*\(")
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(rel: pathlib.PurePosixPath):
    return rel.parts[0] if len(rel.parts) > 1 else None


def resolve(src: pathlib.Path, including: pathlib.Path, target: str):
    """The included file's path below src/, or None for a file outside it (generated, system)."""
    first = target.split("/", 1)[0]
    if first in RANK and (src / target).exists():
        return pathlib.PurePosixPath(target)
    beside = including.parent / target
    if beside.exists():
        return pathlib.PurePosixPath(beside.resolve().relative_to(src.resolve()).as_posix())
    if first in RANK:
        return pathlib.PurePosixPath(target)  # a missing file still names its folder
    return None


def check(src: pathlib.Path):
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc") or not path.is_file():
            continue
        rel = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        folder = folder_of(rel)
        if folder is not None and folder not in RANK:
            problems.append(f"{rel}: folder '{folder}' has no place in the layer order")
            continue
        rank = RANK[folder] if folder else MAIN_RANK
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            where = f"src/{rel}:{number}"
            if TOOLKIT.search(line) and folder != "platform":
                problems.append(f"{where}: toolkit header outside platform/: {line.strip()}")
                continue
            if SQLITE.search(line) and folder != "store":
                problems.append(f"{where}: SQLite used outside store/: {line.strip()}")
                continue
            match = QUOTED.match(line)
            if not match:
                continue
            target = resolve(src, path, match.group(1))
            if target is None:
                continue
            to = folder_of(target)
            for prefix, owner in PRIVATE.items():
                if str(target).startswith(prefix) and not str(rel).startswith(owner):
                    problems.append(f"{where}: {prefix} is internal to {owner}: {match.group(1)}")
            for prefix, allowed in RESTRICTED.items():
                if str(rel).startswith(prefix) and not str(target).startswith(allowed):
                    problems.append(f"{where}: {prefix} includes only {', '.join(allowed)}; not {target}")
            if to is None or to == folder:
                continue
            if RANK[to] >= rank:
                how = "a peer in the same layer" if RANK[to] == rank else "a higher layer"
                problems.append(f"{where}: {folder or 'main.cc'} -> {to} ({how}): {match.group(1)}")
    return problems


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        order = " -> ".join("{" + ", ".join(layer) + "}" if len(layer) > 1 else layer[0] for layer in LAYERS)
        print(f"\n{len(problems)} include(s) against the layer order {order} -> main")
        return 1
    print(f"layers: every include under {src} follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
