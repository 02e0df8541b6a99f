#!/usr/bin/env python3
"""A straightforward Python version of the same job, for comparison: walk with
os.scandir, collect the leaf folders (no links entered), fold each leaf's
name, and rename it unless the new name exists already.

    leaf_rename.py FOLDER
"""
import os
import sys

KEEP = set("％＆（）＊／：＜＞？＼｛｜｝")
TABLE = {c: c - 0xFEE0 for c in range(0xFF01, 0xFF5E) if chr(c) not in KEEP}
TABLE[0x3000] = 0x20


def leaves(top):
    found = []
    stack = [top]
    while stack:
        folder = stack.pop()
        try:
            with os.scandir(folder) as entries:
                subfolders = [e.path for e in entries if e.is_dir()]
        except OSError:
            subfolders = []
        if not subfolders and folder != top:
            found.append(folder)
        for path in reversed(subfolders):
            if not os.path.islink(path):
                stack.append(path)
    return found


def main():
    top = sys.argv[1]
    changed = 0
    out = []
    for path in leaves(top):
        parent, name = os.path.split(path)
        folded = name.translate(TABLE)
        if folded == name or folded in (".", ".."):
            continue
        new = os.path.join(parent, folded)
        if os.path.lexists(new):
            print("cannot rename: %s %s: exists" % (path, new), file=sys.stderr)
            continue
        os.rename(path, new)
        out.append("%s %s\n" % (path, new))
        changed += 1
    sys.stdout.write("".join(out))
    print("%d folder(s) changed." % changed)


if __name__ == "__main__":
    main()
