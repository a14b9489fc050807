#!/usr/bin/env python3
"""Checks the rooms of src/core: no folder includes from a folder that includes it back (directly or round
a circle), ffmpeg/ knows neither camera nor audio, camera and audio know nothing of each other, and nothing
in src/core includes a Qt Quick header. Prints the arrows between folders with --graph.

  check-rooms.py [SOURCE_DIR] [--graph]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^">]+)[">]', re.M)
FORBIDDEN = [
    ("ffmpeg", "camera"),
    ("ffmpeg", "audio"),
    ("camera", "audio"),
    ("audio", "camera"),
]


def room_of(path):
    return os.path.dirname(path) or "."


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    core = os.path.join(root, "src", "core")
    headers = {}
    for folder, _, files in os.walk(core):
        for name in files:
            if name.endswith(".h"):
                headers[os.path.relpath(os.path.join(folder, name), core)] = True
    edges = {}
    problems = []
    for folder, _, files in os.walk(core):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, core)
            here = room_of(rel)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if target.startswith(("QtQuick", "QQuick")) or "/QtQuick" in target:
                    problems.append(f"{rel} includes the Qt Quick header {target}")
                if target in headers:
                    there = room_of(target)
                elif os.path.normpath(os.path.join(here, target)) in headers:
                    there = here
                else:
                    continue
                if there != here:
                    edges.setdefault(here, {}).setdefault(there, rel)
    for source, targets in edges.items():
        for target, example in targets.items():
            for low, high in FORBIDDEN:
                if (source == low or source.startswith(low + "/")) and (target == high or target.startswith(high + "/")):
                    problems.append(f"{example}: {source} must not include {target}")
    # Circles: a depth-first walk that meets a folder still on its path.
    state = {}
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == 1:
                circle = path[path.index(nxt):] + [nxt]
                problems.append("circle: " + " -> ".join(circle) + f" (e.g. {edges[node][nxt]})")
            elif state.get(nxt) is None:
                visit(nxt)
        path.pop()
        state[node] = 2

    for node in sorted(edges):
        if state.get(node) is None:
            visit(node)
    if "--graph" in sys.argv:
        for source in sorted(edges):
            print(f"{source} -> {', '.join(sorted(edges[source]))}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
