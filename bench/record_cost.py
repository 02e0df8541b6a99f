#!/usr/bin/env python3
"""What the record costs the whole job: quennet with its record kept and with
--record FILE, against another build (main before a change) with and
without --record, on one disk.

    record_cost.py QUENNET OTHER DISK_FOLDER [--runs N]

Makes the whole job's tree (111,110 folders, 30% full-width: about 30,000
renames) in DISK_FOLDER, then, run after run in turn so that a slow spell of
the machine hits all alike, renames a fresh copy of it (`cp -a` and `sync`
first, not timed) with each command, standard output to a file on the same
disk, the kept records in a state folder there too, made once, as a user's
is there already. Prints the median, the least and the most of each, and
each against OTHER without a record. Needs root for nothing; removes what it
made.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quennet")
    parser.add_argument("other")
    parser.add_argument("disk")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    work = os.path.join(os.path.abspath(args.disk), "record-cost")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "make_tree.py"),
                        os.path.join(work, "tree"), "10", "5", "--full-width", "0.3",
                        "--files", "1"], check=True)
        commands = {
            "other, no record": [args.other, "T"],
            "other, --record": [args.other, "--record", "rec.txt", "T"],
            "this, record kept": [args.quennet, "T"],
            "this, --record": [args.quennet, "--record", "rec.txt", "T"],
        }
        times = {name: [] for name in commands}
        renames = {}
        env = dict(os.environ, LC_ALL="C.UTF-8", XDG_STATE_HOME=os.path.join(work, "state"))
        env.pop("QUENNET_THREADS", None)
        for run in range(args.runs + 1):
            for name, argv in commands.items():
                copy = os.path.join(work, "copy")
                shutil.rmtree(copy, ignore_errors=True)
                os.makedirs(copy)
                subprocess.run(["cp", "-a", os.path.join(work, "tree"), os.path.join(copy, "T")],
                               check=True)
                subprocess.run(["sync"], check=True)
                with open(os.path.join(copy, "out.txt"), "wb") as out:
                    start = time.perf_counter()
                    subprocess.run(argv, cwd=copy, env=env, stdout=out, check=True)
                    took = time.perf_counter() - start
                renames[name] = sum(1 for _ in open(os.path.join(copy, "out.txt"), "rb")) - 1
                if run > 0:  # the first round warms the caches
                    times[name].append(took)
        base = statistics.median(times["other, no record"])
        print("| | median (least–most) | against other, no record | renames |")
        print("|---|---|---|---|")
        for name, taken in times.items():
            median = statistics.median(taken)
            print("| %s | %.3f s (%.3f–%.3f) | %+.1f%% | %d |" % (
                name, median, min(taken), max(taken), (median / base - 1) * 100, renames[name]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
