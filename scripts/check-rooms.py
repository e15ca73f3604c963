#!/usr/bin/env python3
"""Refuses an #include that runs up: a file in one room of src/ may include only
headers of its own room and of the rooms it stands on (directly or through
them), as declared in the rooms file that CMake writes (one "room: dep dep"
line a room, lowest first).

usage: check-rooms.py ROOMS_FILE SRC_DIR"""
import os
import re
import sys


def main():
    rooms_file, src = sys.argv[1], sys.argv[2]
    below = {}
    for line in open(rooms_file):
        name, _, deps = line.partition(":")
        reach = set()
        for dep in deps.split():
            reach |= {dep} | below.get(dep, set())
        below[name.strip()] = reach

    def room_of(path):
        matches = [r for r in below if path == r or path.startswith(r + "/")]
        return max(matches, key=len) if matches else None

    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    faults = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            room = room_of(rel)
            if room is None:
                continue
            text = open(path, encoding="utf-8", errors="replace").read()
            for match in include.finditer(text):
                target = room_of(match.group(1))
                if target is None or target == room or target in below[room]:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{rel}:{line}: {room} includes {match.group(1)}, "
                              f"but {room} does not stand on {target}")
    for fault in faults:
        print(fault)
    print(f"rooms: {len(below)} checked, {len(faults)} includes running up")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
