#!/usr/bin/env python3
"""Checks that no include runs back up a layer.

Every folder of the code has a rank; a file may include headers of its own
folder and of folders with a lower rank, never of a higher one or of a
sibling of the same rank. Prints each offending include and exits 1.

    python3 scripts/check_layers.py [SOURCE_DIR]
"""
import os
import re
import sys

# From the bottom up. Folders of one rank do not include each other.
RANKS = {
    'codec': 0,
    'filter': 1,
    'status/records': 1,
    'status/log': 2,
    'status/threads': 2,
    'status/decode': 3,
    'status/shell': 3,
    'status/cups': 4,
    'status/device': 5,
    'status/query': 6,
    'status/store': 6,
    'status/lumetray': 7,
    'status/poller': 8,
    'status/socket': 8,
    'status/statusfile': 8,
    'app/config': 9,
    'app/interface': 9,
    'app/resources': 10,
    'app/ui': 10,
    'app': 11,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The ranked folder a source or header path belongs to, or None."""
    parts = os.path.dirname(path).split('/')
    while parts:
        name = '/'.join(parts)
        if name in RANKS:
            return name
        parts.pop()
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    root = os.path.abspath(root)
    problems = []
    for top in ('codec', 'filter', 'status', 'app'):
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                own = folder_of(path)
                if own is None:
                    problems.append('%s: folder without a rank' % path)
                    continue
                with open(os.path.join(root, path), encoding='utf-8') as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or '/' not in match.group(1):
                            continue
                        target = folder_of(match.group(1))
                        if target is None or target == own:
                            continue
                        if RANKS[target] >= RANKS[own]:
                            problems.append('%s:%d: %s (%s) includes %s (%s)' % (
                                path, number, own, RANKS[own], match.group(1), RANKS[target]))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
