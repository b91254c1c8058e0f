#!/usr/bin/env python3
"""Checks that the code of each folder of src/ includes only its own folder and the floors below.

Usage: check_floors.py SRC_DIR [FLOORS_FILE]

FLOORS_FILE (default SRC_DIR/floors.txt) holds one line per folder: "folder: allowed ...".
A quoted include names a file relative to src/ ("config/product.h") or, failing that, relative
to the including file. GTK, WebKit, GLib, libsoup, libcurl and D-Bus headers are allowed only in
framework/ (and its backends) and platform/. Prints every offending line and exits 1.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SYSTEM_ONLY_LOW = re.compile(r'^(gtk|gdk|gdk-pixbuf|webkit2|jsc|glib|gio|gobject|libsoup|curl|dbus)'
                             r'[/.-]|^glib\.h$|^glib-object\.h$')
SYSTEM_FLOORS = ('framework', 'platform')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')


def read_floors(path):
    floors = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            name, sep, allowed = line.partition(':')
            if not sep:
                raise SystemExit(f'{path}:{number}: expected "folder: allowed ..."')
            floors[name.strip()] = set(allowed.split())
    for name, allowed in floors.items():
        unknown = allowed - floors.keys()
        if unknown:
            raise SystemExit(f'{path}: {name} allows unknown folders {sorted(unknown)}')
    return floors


def floor_of(relative, floors):
    """The deepest folder of the table holding `relative` (a path below src/)."""
    parts = relative.split('/')[:-1]
    for depth in range(len(parts), 0, -1):
        folder = '/'.join(parts[:depth])
        if folder in floors:
            return folder
    return None


def target_of(src, including, name):
    """The path below src/ that a quoted include names, or None when it leaves src/. Like the
    compiler, the including file's own folder is searched first, then src/."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.exists(os.path.join(src, beside)):
        return None if beside.startswith('..') else beside
    from_root = os.path.normpath(name)
    return None if from_root.startswith('..') or os.path.isabs(from_root) else from_root


def check(src, floors):
    problems = []
    for root, _, files in os.walk(src):
        for file in sorted(files):
            if not file.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, file)
            relative = os.path.relpath(path, src)
            own = floor_of(relative, floors)
            if own is None:
                problems.append(f'{relative}: folder has no floor in the table')
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    kind, name = match.groups()
                    where = f'{relative}:{number}'
                    if kind == '<':
                        if SYSTEM_ONLY_LOW.match(name) and own.split('/')[0] not in SYSTEM_FLOORS:
                            problems.append(f'{where}: <{name}> belongs in framework/ or platform/')
                        continue
                    target = target_of(src, relative, name)
                    if target is None:
                        problems.append(f'{where}: "{name}" reaches outside src/')
                        continue
                    other = floor_of(target, floors)
                    if other is None or other == own:
                        continue
                    if other not in floors[own]:
                        problems.append(f'{where}: {own}/ may not include "{name}" ({other}/)')
    return problems


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    src = argv[1]
    floors = read_floors(argv[2] if len(argv) == 3 else os.path.join(src, 'floors.txt'))
    problems = check(src, floors)
    for problem in problems:
        print(f'check_floors: {problem}', file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
