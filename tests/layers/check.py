#!/usr/bin/env python3
"""Holds the one-way layering of sim/: app > output > engine > model > demes > src.

Usage: check.py [SOURCE_DIR]

Every `#include "..."` of a file under sim/ or tests/plain/ must name a header with its layer
(`#include "engine/table.h"`, sim/ being the include root), or a header of the support library
in src/. A file may include its own layer and those below it; tests/plain/ may include engine,
model, demes and itself; no file under sim/ includes tests/plain/. Prints every include that
breaks the rule and exits with 1 when there is one.
"""
import os
import re
import sys

# Lowest first: each layer may include those before it and itself.
LAYERS = ["demes", "model", "engine", "output", "app"]
# What tests/plain may include besides itself.
PLAIN_MAY_INCLUDE = {"demes", "model", "engine", "plain"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(root, path):
    """The layer of a file under sim/ or tests/plain/ ("plain" for the latter)."""
    rel = os.path.relpath(path, root).split(os.sep)
    if rel[0] == "tests":
        return "plain"
    return rel[1]


def allowed(layer, target):
    """Whether a file of layer may include a header of target's layer."""
    if layer == "plain":
        return target in PLAIN_MAY_INCLUDE
    if target == "plain":
        return False
    return LAYERS.index(target) <= LAYERS.index(layer)


def problems(root):
    src = os.path.join(root, "src")
    found = []
    dirs = [os.path.join(root, "sim"), os.path.join(root, "tests", "plain")]
    for top in dirs:
        for base, _, files in sorted(os.walk(top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(base, name)
                layer = layer_of(root, path)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        header = m.group(1)
                        where = "%s:%d: #include \"%s\"" % (os.path.relpath(path, root), number, header)
                        first = header.split("/")[0]
                        if first in LAYERS or first == "plain":
                            if not allowed(layer, first):
                                found.append("%s: %s may not include %s" % (where, layer, first))
                        elif os.path.isfile(os.path.join(src, header)):
                            continue  # the support library, below every layer
                        else:
                            found.append("%s: not a layer-qualified sim header nor a header of src/" % where)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    found = problems(root)
    for p in found:
        print(p, file=sys.stderr)
    if found:
        print("layers: %d include(s) against the layering" % len(found), file=sys.stderr)
        return 1
    print("layers: every include of sim/ and tests/plain/ goes down or across")
    return 0


if __name__ == "__main__":
    sys.exit(main())
