#!/usr/bin/env python3
"""Each rename begins after a sync of the record that ended after the write
holding the rename's line.

    record_order_test.py QUENNET

Runs quennet under strace on a tree of 2,500 leaves in 10 folders, on four
threads, with --record, and reads strace's log in the order strace saw the
calls: a write to the record holds lines; a sync covers the lines whose
writes ended before it began, and makes them durable once it ends; a
rename's line must be durable when the rename begins. Exits 77 (skipped)
without strace. The tree and the log are kept where it fails.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

LEAVES, FOLDERS = 2500, 10
CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)$")
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. (\w+) resumed>(.*)$")
HEX = re.compile(r"\\x([0-9a-f]{2})")
STRING = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')
FD = re.compile(r"^(\d+)<((?:\\x[0-9a-f]{2})*)>")


def text(escaped):
    return bytes(int(h, 16) for h in HEX.findall(escaped)).decode("utf-8", "replace")


def fd_path(args):
    m = FD.match(args)
    return text(m.group(2)) if m else None


def check(log, top, record):
    """The renames whose lines were not durable as they began."""
    written = set()      # old paths whose lines are in writes that ended
    pending = {}         # pid: the call it began and has not ended, and what it needs at its end
    durable = set()
    renames, early = 0, []
    for line in log.splitlines():
        m = CALL.match(line)
        if m:
            pid, name, args = m.groups()
            if name == "renameat2":
                renames += 1
                old = os.path.join(fd_path(args), text(STRING.search(args).group(1)))
                if old not in durable:
                    early.append(old)
            if fd_path(args) != record:
                continue
            if name == "write":
                lines = text(STRING.search(args).group(1)).split("\n")
                olds = {os.path.join(top, l.split("\t")[0].split(" ")[0]) for l in lines if " " in l}
                end = ("write", olds)
            elif name == "fdatasync":
                end = ("sync", set(written))
            else:
                continue
            if "<unfinished ...>" in args:
                pending[pid] = end
                continue
            done = end
        else:
            m = RESUMED.match(line)
            if not m or m.group(1) not in pending:
                continue
            done = pending.pop(m.group(1))
            args = m.group(3)
        if re.search(r"= -1 ", args):
            continue
        if done[0] == "write":
            written |= done[1]
        else:
            durable |= done[1]
    return renames, early


def main():
    quennet = os.path.abspath(sys.argv[1])
    if not shutil.which("strace"):
        print("strace is not installed")
        sys.exit(77)
    top = tempfile.mkdtemp(prefix="quennet-record-order-")
    for i in range(LEAVES):
        os.makedirs(os.path.join(top, "T", "p%d" % (i % FOLDERS), "ＬＥＡＦ%d" % i))
    record = os.path.join(top, "rec.txt")
    env = dict(os.environ, LC_ALL="C.UTF-8", QUENNET_THREADS="4",
               XDG_STATE_HOME=os.path.join(top, "state"))
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    log = os.path.join(top, "strace.log")
    run = subprocess.run(
        ["strace", "-f", "-qq", "-xx", "-s", "1000000", "-y", "-o", log,
         "-e", "trace=write,fdatasync,renameat2", quennet, "--record", record, "T"],
        cwd=top, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
    if run.returncode != 0:
        print("quennet: status %d: %s (kept %s)" % (run.returncode, run.stderr.decode(), top))
        sys.exit(1)
    with open(log, encoding="ascii", errors="replace") as f:
        renames, early = check(f.read(), top, record)
    if renames != LEAVES or early:
        print("%d renames of %d; %d began before their line was on the device, the first: %s"
              % (renames, LEAVES, len(early), early[:3]))
        print("kept %s" % top)
        sys.exit(1)
    print("%d renames, each after a sync that covered its line" % renames)
    shutil.rmtree(top)


if __name__ == "__main__":
    main()
