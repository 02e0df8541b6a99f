#!/usr/bin/env python3
"""Makes a benchmark tree: FANOUT folders in every folder down to DEPTH levels,
a share of them with full-width names, and a few files.

    make_tree.py ROOT FANOUT DEPTH [--full-width SHARE] [--files N]

Fan-out 10, depth 5 gives 111,110 folders of which 100,000 are leaves; depth 6
gives 1,111,110. Names are repeatable: the same arguments make the same tree.
"""
import argparse
import os
import random

FULL = {c: chr(ord(c) + 0xFEE0) for c in "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"}


def name(rng, index, share):
    plain = "d%02d_%s" % (index, "".join(rng.choice("abcdefghij") for _ in range(4)))
    if rng.random() < share:
        return "".join(FULL.get(c, c) for c in plain)
    return plain


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("fanout", type=int)
    parser.add_argument("depth", type=int)
    parser.add_argument("--full-width", type=float, default=0.0)
    parser.add_argument("--files", type=int, default=2, help="files in each folder above the leaves")
    args = parser.parse_args()
    rng = random.Random(20261222)
    os.makedirs(args.root, exist_ok=False)
    level = [args.root]
    for depth in range(args.depth):
        below = []
        for parent in level:
            for i in range(args.fanout):
                path = os.path.join(parent, name(rng, i, args.full_width))
                os.mkdir(path)
                below.append(path)
            for i in range(args.files):
                with open(os.path.join(parent, "ｆｉｌｅ%d.txt" % i), "w") as f:
                    f.write("x")
        level = below


if __name__ == "__main__":
    main()
