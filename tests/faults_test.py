#!/usr/bin/env python3
"""quennet with a fault in a system call, a closed standard stream, or a kill.

    faults_test.py QUENNET [ROW...]

One table of rows. Each row builds the same small tree, fresh, on a tmpfs of
its own, runs quennet on it once with its fault (strace's `-e inject=`, a
closed standard stream, or a SIGKILL at the Nth rename), and checks the same
five things:

  1. the folders on disk: the tree before, with the leaves renamed that the
     row expects renamed and the empty folders made that it expects left;
  2. every rename against its line: for each "OLD NEW" line on standard
     output, and each the record says was done, NEW is there and OLD is not;
     for each the record says was not done, OLD is there; no source holds a
     line twice, and the tree on disk is the tree before with some of these
     renames made (and the folders left behind): no folder changed without a
     line;
  3. the status and standard error, line for line, and each of its lines
     that names a folder the walk did not see whole in the record too;
  4. an exact undo: `quennet --undo` of the record, or of the saved standard
     output where the record lacks lines, brings the tree back as it was
     (where the run left neither, its record must be gone and nothing
     renamed);
  5. a second undo exits 0 and changes nothing.

quennet runs with QUENNET_THREADS=1, so that each injection's count of calls,
which strace keeps for each thread, is the same in every run. The row "killed
at a random rename" picks its rename anew in each run (QUENNET_FAULT_SEED
replays one). A row skips,
saying why, where it cannot be made (not root, no strace, not x86_64, no
tmpfs); with QUENNET_REQUIRE_FAULTS=1 a skipped row fails the test. Exits 77
when every row skipped. A failed row's tree and outputs are kept, copied out
of its tmpfs, in the folder its failure names.
"""

import collections
import contextlib
import os
import platform
import shutil
import signal
import subprocess
import sys
import tempfile
import time

QUENNET = None
ENV = dict(os.environ, LC_ALL="C.UTF-8", QUENNET_THREADS="1")

# The tree, each folder in the order its parent lists it: ＡＢ beside a
# folder of leaves, ＰＡＲ a parent whose one child has nothing to fold, and
# ＣＤ after them. The walk meets the leaves as ＡＢ, ｓｕｂ/ＥＦ, ｓｕｂ/ＧＨ,
# ＣＤ, which is the order of the lines, on standard output and in the
# record; the renames go folder by folder: ＡＢ, ＣＤ, ＥＦ, ＧＨ. Each leaf
# holds one file.
TREE = {
    "T": ["ＡＢ", "ｓｕｂ", "ＰＡＲ", "ＣＤ", "plain"],
    "T/ｓｕｂ": ["ＥＦ", "ＧＨ"],
    "T/ＰＡＲ": ["child"],
}
FOLDED = {"T/ＡＢ": "T/AB", "T/ｓｕｂ/ＥＦ": "T/ｓｕｂ/EF", "T/ｓｕｂ/ＧＨ": "T/ｓｕｂ/GH",
          "T/ＣＤ": "T/CD"}
RENAMED_IN_TURN = ["T/ＡＢ", "T/ＣＤ", "T/ｓｕｂ/ＥＦ", "T/ｓｕｂ/ＧＨ"]

RECORD = ["--record", "rec.txt", "T"]
RENAME_REFUSED = "名前を変更できません: T/ＣＤ T/CD: %s"
STDOUT_CLOSED = ("標準出力に書き込めません: Bad file descriptor。0個のフォルダーを変更しました。"
                 "そのうち0個の行がありません")
REFUSED_ONE = "変更を断ったフォルダー: 1 (上の行と記録にあります)"
NOT_WALKED = "フォルダーを辿れません: T/ＰＡＲ: Permission denied"
TAKEN_AS_LEAF = "一覧を読めないため、末端のフォルダーとして扱いました: "
# A record whose lines could not be written or put on the device before
# their renames keeps those renames from starting: the count is of the
# renames made, each with its line there.
RECORD_FAILED = ("記録のファイルに書き込めません: rec.txt: %s。%d個のフォルダーを変更しました。"
                 "どれも記録に行があります")
RECORD_REMOVED = "記録のファイルに書き込めません: rec.txt: %s。何も変更していないので、記録を削除しました"
INTERRUPTED = "中断しました"
# The last line after a stop that may have left standard output short of
# the record: where it is, and how to undo it ({} the row's folder, {q}
# quennet).
RECORD_HERE = "記録を残しました: {}/rec.txt (元に戻すには: '{q}' --undo '{}/rec.txt')"
# The renames held a second each, so that the signals come during the second.
HELD = ["-e", "inject=renameat2:delay_enter=1000000"]

Row = collections.namedtuple("Row", "name args inject closed kept left status stderr undo wrap",
                             defaults=((), None, (), (), 0, (), "rec.txt", ()))
# name; quennet's arguments, run in the row's folder with standard output in
# out.txt; inject: strace's arguments ({} is the row's folder); closed: the
# standard stream closed; kept: the leaves that keep their names; left: the
# empty folders left behind; status and standard error's lines; undo: what
# the undo takes back (None: nothing is left to take back), a file for
# --undo or the arguments that name a kept record; wrap: a command quennet
# runs under, inside strace.
ROWS = [
    # Nothing may become standard output: the record is not written to as
    # if it were, nothing is renamed, and the record, which holds no rename,
    # goes.
    Row("stdout closed", RECORD, closed=1, kept=tuple(FOLDED), status=2,
        stderr=[STDOUT_CLOSED], undo=None),
    # The same, where the record cannot be removed: it stays, holding no
    # rename, and says so.
    Row("stdout closed, record stays", RECORD,
        ["-P", "rec.txt", "-e", "inject=unlink:error=EPERM"], closed=1,
        kept=tuple(FOLDED), status=2,
        stderr=[STDOUT_CLOSED, "変更の行がない記録のファイルを削除できず、残っています: rec.txt: "
                "Operation not permitted"]),
    Row("stdin closed", RECORD, closed=0),
    # With a refusal to report, which no record may take for its own line.
    Row("stderr closed", RECORD, ["-e", "inject=renameat2:error=EIO:when=2"], closed=2,
        kept=["T/ＣＤ"], status=2),
    # Where RENAME_NOREPLACE is refused, the new name is first made as an
    # empty folder; here the rename that follows fails and so does the
    # removal of that folder, which is named. The undo leaves it, as a
    # folder the record does not rename.
    Row("reservation left", RECORD,
        ["-e", "inject=renameat2:error=EINVAL", "-e", "inject=renameat:error=EIO:when=2",
         "-e", "inject=unlinkat:error=EACCES"],
        kept=["T/ＣＤ"], left=["T/CD"], status=2,
        stderr=[RENAME_REFUSED % "Input/output error",
                "新しい名前を取っておくために作った空のフォルダーを削除できず、残っています: "
                "T/CD: Permission denied", REFUSED_ONE]),
    # A listing that fails once the folder is open, before or after it
    # showed the child: ＰＡＲ is reported and left alone, never a leaf.
    Row("listing fails at once", RECORD,
        ["-P", "{}/T/ＰＡＲ", "-e", "inject=getdents64:error=EACCES:when=1"],
        status=2, stderr=[NOT_WALKED]),
    Row("listing fails at its end", RECORD,
        ["-P", "{}/T/ＰＡＲ", "-e", "inject=getdents64:error=EACCES:when=2"],
        status=2, stderr=[NOT_WALKED]),
    # A folder that may not be opened, ＡＢ (the first opened from T), is a
    # leaf and renamed; but what it holds was never seen, which is said on
    # standard error and in the record, whose undo passes over the line.
    Row("folder may not be listed", RECORD,
        ["-P", "{}/T", "-e", "inject=openat2:error=EACCES:when=1"],
        status=2, stderr=[TAKEN_AS_LEAF + "T/ＡＢ: Permission denied"]),
    Row("rename EIO", RECORD, ["-e", "inject=renameat2:error=EIO:when=2"],
        kept=["T/ＣＤ"], status=2, stderr=[RENAME_REFUSED % "Input/output error", REFUSED_ONE]),
    # Without a record: standard output is the one to undo.
    Row("rename ENOSPC", ["T"], ["-e", "inject=renameat2:error=ENOSPC:when=2"],
        kept=["T/ＣＤ"], status=2,
        stderr=[RENAME_REFUSED % "No space left on device",
                "変更を断ったフォルダー: 1 (上の行にあります)"], undo="out.txt"),
    # The first write of the record's lines, after its header, before the
    # first rename: none is made, and the record, which names none made, goes.
    Row("record write ENOSPC", RECORD,
        ["-P", "{}/rec.txt", "-e", "inject=write:error=ENOSPC:when=2"],
        kept=tuple(FOLDED), status=2,
        stderr=[RECORD_REMOVED % "No space left on device"], undo=None),
    # The lines are written, but not known to be on the device: no rename
    # starts.
    Row("record sync EIO", RECORD,
        ["-P", "{}/rec.txt", "-e", "inject=fdatasync:error=EIO:when=1"],
        kept=tuple(FOLDED), status=2,
        stderr=[RECORD_REMOVED % "Input/output error"], undo=None),
    # The first line to standard output, a file, fails, after the first
    # rename: no rename follows, and the record, which has every line,
    # takes it back.
    Row("stdout write ENOSPC", RECORD,
        ["-P", "{}/out.txt", "-e", "inject=write:error=ENOSPC:when=1"],
        kept=RENAMED_IN_TURN[1:], status=2,
        stderr=["標準出力に書き込めません: No space left on device。1個のフォルダーを変更しました。"
                "そのうち1個の行がありません。すべての行は記録にあります: rec.txt", RECORD_HERE]),
    # Killed at a rename: each rename before it has its line in the record,
    # though the walk met ｓｕｂ's leaves before ＣＤ, renamed second with ＡＢ
    # in their folder, and standard output may not have it yet.
    Row("killed after the first rename", RECORD, ["-e", "inject=renameat2:signal=SIGKILL:when=2"],
        kept=RENAMED_IN_TURN[1:], status=-signal.SIGKILL),
    Row("killed at rename 3", RECORD, ["-e", "inject=renameat2:signal=SIGKILL:when=3"],
        kept=RENAMED_IN_TURN[2:], status=-signal.SIGKILL),
    # timeout sends its signal to quennet and then to quennet's process
    # group; both come while the second rename is held: it is made, and no
    # other starts.
    Row("timeout's two TERMs", RECORD, HELD, kept=RENAMED_IN_TURN[2:], status=124,
        stderr=[INTERRUPTED, RECORD_HERE], wrap=("timeout", "-s", "TERM", "1.5")),
    Row("timeout's two INTs", RECORD, HELD, kept=RENAMED_IN_TURN[2:], status=124,
        stderr=[INTERRUPTED, RECORD_HERE], wrap=("timeout", "-s", "INT", "1.5")),
    # Every run keeps its record where --undo-kept 1 finds it, standard
    # output a file or not: in the state folder, or noted there where
    # --record keeps it.
    Row("--undo-kept 1 after a run into a file", ["T"], undo=("--undo-kept", "1")),
    Row("--undo-kept 1 after a run with --record", RECORD, undo=("--undo-kept", "1")),
]


def killed_at_random(seed):
    """The row of a kill at a rename picked by `seed`."""
    import random
    when = random.Random(seed).randint(1, len(RENAMED_IN_TURN))
    return Row("killed at a random rename (%d, QUENNET_FAULT_SEED=%d)" % (when, seed), RECORD,
               ["-e", "inject=renameat2:signal=SIGKILL:when=%d" % when],
               kept=RENAMED_IN_TURN[when - 1:], status=-signal.SIGKILL)


class Skip(Exception):
    pass


class Fail(Exception):
    pass


# --- The tree ------------------------------------------------------------

def build_tree(top):
    """Makes TREE below `top`, each folder's entries in the order it lists
    them: a tmpfs lists them in the order they were made or in the reverse
    one, whichever its kernel does."""
    for folder, names in TREE.items():
        path = os.path.join(top, folder)
        for order in (names, names[::-1]):
            os.makedirs(path, exist_ok=True)
            for name in order:
                os.mkdir(os.path.join(path, name))
            if os.listdir(path) == names:
                break
            for name in names:
                os.rmdir(os.path.join(path, name))
        else:
            raise Skip("%s lists its folders in neither the order they were made nor its reverse"
                       % path)
    for folder, names in TREE.items():
        for name in names:
            leaf = os.path.join(folder, name)
            if leaf not in TREE:
                with open(os.path.join(top, leaf, "f.txt"), "w") as f:
                    f.write(leaf)


def snapshot(top):
    """Every entry below top/T by its path from top: a folder (None), or a file's content."""
    tree = {}
    for parent, folders, files in os.walk(os.path.join(top, "T")):
        rel = os.path.relpath(parent, top)
        for name in folders:
            tree[os.path.join(rel, name)] = None
        for name in files:
            with open(os.path.join(parent, name), "rb") as f:
                tree[os.path.join(rel, name)] = f.read()
    return tree


def renamed(tree, renames, left=()):
    """`tree` with each (old, new) rename made and the folders `left` made."""
    tree = dict(tree)
    for old, new in renames:
        for path in [p for p in tree if p == old or p.startswith(old + "/")]:
            tree[new + path[len(old):]] = tree.pop(path)
    tree.update((path, None) for path in left)
    return tree


def difference(expected, actual):
    parts = []
    for what, paths in (("missing", expected.keys() - actual.keys()),
                        ("unexpected", actual.keys() - expected.keys()),
                        ("changed", [p for p in expected.keys() & actual.keys()
                                     if expected[p] != actual[p]])):
        if paths:
            parts.append("%s: %s" % (what, ", ".join(sorted(paths))))
    return "; ".join(parts)


def rename_lines(text):
    """The (old, new) of each rename line of a standard output or a record:
    two paths in one folder below T, and in a record the folder's id after a
    tab. Its comments, its closing line and the lines of standard error that
    a record holds too are none."""
    lines = []
    for line in text.lstrip("\ufeff").splitlines():
        paths = line.split("\t")[0].split(" ")
        if (len(paths) == 2 and all(p.startswith("T/") for p in paths)
                and os.path.dirname(paths[0]) == os.path.dirname(paths[1])):
            lines.append(tuple(paths))
    return lines


def settled(text, count):
    """Of a record's `count` rename lines, the numbers (from 1) of those its
    done lines say were made, and of those they say were not."""
    through, not_done = 0, set()
    for line in text.splitlines():
        if line.startswith("# done through "):
            through = int(line[len("# done through "):])
        elif line.startswith("# not done:"):
            for part in line[len("# not done:"):].split():
                first, _, last = part.partition("-")
                not_done.update(range(int(first), int(last or first) + 1))
    return {n for n in range(1, min(through, count) + 1) if n not in not_done}, not_done


# --- Running quennet -----------------------------------------------------

def quennet(folder, args, inject=(), closed=None, out="out.txt", err="err.txt", wrap=()):
    """Runs quennet in `folder`, under strace where `inject` is given, its
    standard output and error into files there, but for the stream `closed`;
    its status and standard error's text (None where it was closed)."""
    argv = list(wrap) + [QUENNET] + list(args)
    # A state folder of the row's own: no run keeps a record in the user's.
    env = dict(ENV, XDG_STATE_HOME=os.path.join(folder, "state"))
    if inject:
        argv = ["strace", "-f", "-qq", "-o", "/dev/null"] + [a.format(folder) for a in inject] \
            + argv
        # A build with AddressSanitizer: its leak check, which needs to
        # trace the program itself, cannot run under strace.
        env["ASAN_OPTIONS"] = (ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    with open(os.path.join(folder, out), "wb") as stdout, \
            open(os.path.join(folder, err), "wb") as stderr:
        try:
            status = subprocess.run(
                argv, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                preexec_fn=None if closed is None else lambda: os.close(closed),
                timeout=60).returncode
        except subprocess.TimeoutExpired:
            raise Fail("quennet %s did not end within 60 s" % " ".join(args))
    return status, None if closed == 2 else read(folder, err)


def read(folder, name):
    """A file's text in the row's folder, or None where there is none."""
    with contextlib.suppress(FileNotFoundError), open(os.path.join(folder, name), "rb") as f:
        return f.read().decode("utf-8", "replace")
    return None


def check_row(row, folder):
    """The five checks of a row on the tree below `folder`; their problems."""
    build_tree(folder)
    before = snapshot(folder)
    status, err = quennet(folder, row.args, row.inject, row.closed, wrap=row.wrap)
    after = snapshot(folder)
    problems = []

    # 1. The folders on disk.
    expected = renamed(before, [(p, FOLDED[p]) for p in FOLDED if p not in row.kept], row.left)
    if difference(expected, after):
        problems.append("1. the folders on disk: " + difference(expected, after))

    # 2. Every rename against its line.
    renames = set()
    for name in ("out.txt", "rec.txt"):
        text = read(folder, name) or ""
        if len(set(text.splitlines())) != len(text.splitlines()):
            problems.append("2. %s holds a line twice" % name)
        lines = rename_lines(text)
        # Standard output's lines follow their renames; the record's go
        # ahead of them, and its done lines tell which were made.
        done, not_done = (set(range(1, len(lines) + 1)), set()) if name == "out.txt" \
            else settled(text, len(lines))
        for number, (old, new) in enumerate(lines, 1):
            made = old not in after and new in after
            if number in done and not made:
                problems.append("2. %s %s in %s: %s" % (
                    old, new, name, "the old name is there" if old in after else "no new one"))
            if number in not_done and old not in after:
                problems.append("2. %s %s in %s: not done, but the old name is gone" % (
                    old, new, name))
            if made:
                renames.add((old, new))
    if difference(renamed(before, sorted(renames), row.left), after):
        problems.append("2. the tree is not the tree before with the lines' renames: "
                        + difference(renamed(before, sorted(renames), row.left), after))

    # 3. The status and the message.
    said = [] if err is None else err.splitlines()
    wanted = [line.replace("{}", folder).replace("{q}", QUENNET) for line in row.stderr]
    if status != row.status or said != wanted:
        problems.append("3. status %d, standard error %r; wanted %d, %r"
                        % (status, said, row.status, wanted))
    record = (read(folder, "rec.txt") or "").splitlines()
    for line in said:
        if line.startswith((NOT_WALKED, TAKEN_AS_LEAF)) and line not in record:
            problems.append("3. the record lacks the walk's line %r" % line)

    # 4. An exact undo, and 5. a second one.
    if row.undo is None:
        if read(folder, "rec.txt") is not None:
            problems.append("4. nothing to undo, but the record is still there")
        return problems
    restored = renamed(before, [], row.left)
    for check, name, file in (("4.", "undo", "undo"), ("5.", "second undo", "undo2")):
        args = list(row.undo) if isinstance(row.undo, tuple) else ["--undo", row.undo]
        status, err = quennet(folder, args, out=file + ".out", err=file + ".err")
        if status != 0 or snapshot(folder) != restored:
            problems.append("%s the %s of %s: status %d, %s; %s" % (
                check, name, " ".join(args), status, err.strip() or "no message",
                difference(restored, snapshot(folder)) or "the tree as it was"))
    return problems


def run_row(row):
    """The row's problems, and whether they fail it. Raises Skip where it
    cannot be made."""
    if os.geteuid() != 0:
        raise Skip("needs root, to mount a tmpfs")
    if platform.system() != "Linux" or platform.machine() != "x86_64":
        raise Skip("the injections name x86_64 Linux's system calls")
    if row.inject and not shutil.which("strace"):
        raise Skip("strace is not installed")
    tmp = tempfile.mkdtemp(prefix="quennet-faults-")
    folder = os.path.join(tmp, "fs")
    os.mkdir(folder)
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "quennet-faults", folder],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if mount.returncode != 0:
        shutil.rmtree(tmp)
        raise Skip("cannot mount a tmpfs: " + mount.stdout.decode(errors="replace").strip())
    failed = True
    try:
        try:
            problems = check_row(row, folder)
        except Skip:
            failed = False
            raise
        except Exception as e:  # the harness's own trouble, or a run that hung
            problems = ["%s: %s" % (type(e).__name__, e)]
        else:
            failed = bool(problems)
        if failed:
            shutil.copytree(folder, os.path.join(tmp, "kept"), symlinks=True)
            problems.append("kept in %s/kept" % tmp)
        return problems, failed
    finally:
        if subprocess.run(["umount", folder]).returncode != 0:
            subprocess.run(["umount", "-l", folder])
        if not failed:
            shutil.rmtree(tmp)


def random_seed():
    return int.from_bytes(os.urandom(4), "little")


def interrupted(signum, frame):
    raise KeyboardInterrupt


def main():
    global QUENNET
    if len(sys.argv) < 2:
        sys.exit("usage: faults_test.py QUENNET [ROW...]")
    QUENNET = os.path.abspath(sys.argv[1])
    only = sys.argv[2:]
    # Termination and hang-up unwind a row too, so that its tmpfs is unmounted.
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)
    require = os.environ.get("QUENNET_REQUIRE_FAULTS") == "1"
    verdicts = []
    seed = int(os.environ.get("QUENNET_FAULT_SEED") or random_seed())
    for row in ROWS + [killed_at_random(seed)]:
        if only and row.name not in only:
            continue
        start = time.monotonic()
        try:
            problems, failed = run_row(row)
            verdict = "FAIL" if failed else "PASS"
        except Skip as e:
            verdict, problems = "SKIP", [str(e)]
        except Exception as e:  # the row's own fault, not the harness's: the next row still runs
            verdict, problems = "FAIL", ["%s: %s" % (type(e).__name__, e)]
        verdicts.append(verdict)
        print("%-5s %s (%.1f s)" % (verdict, row.name, time.monotonic() - start), flush=True)
        for problem in problems:
            print("      " + problem.replace("\n", "\n      "), flush=True)

    print("%d passed, %d failed, %d skipped" % tuple(
        verdicts.count(v) for v in ("PASS", "FAIL", "SKIP")))
    if "FAIL" in verdicts or (require and "SKIP" in verdicts):
        if require and "SKIP" in verdicts:
            print("QUENNET_REQUIRE_FAULTS=1: a skipped row fails")
        sys.exit(1)
    if verdicts and all(v == "SKIP" for v in verdicts):
        sys.exit(77)


if __name__ == "__main__":
    main()
