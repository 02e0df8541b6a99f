#!/usr/bin/env python3
"""quennet on the file systems its users keep folders on, each really mounted.

    filesystems_test.py QUENNET [ROW...]

One table of rows: loop images of ext4, xfs and btrfs, and an ext4 folder
with the casefold flag; tmpfs; exFAT through exfat-fuse; NTFS through
ntfs-3g, with and without windows_names; bindfs over ext4; FAT32 through
fusefat; NTFS and FAT32 once more, each driver mounting the image file
itself (exfat-fuse mounts only a block device: on a file the kernel answers
ENOTBLK); sshfs from a throwaway sshd on 127.0.0.1. Each row makes its mount
in a temporary folder, builds the same tree of hard cases and checks, for
each group of cases, that

  - the preview is the run: the same lines (the closing line's wording
    aside, but its count), the same refusals on standard error, the same
    status;
  - the tree after the run is the tree before with exactly the printed
    renames made, byte for byte: every new name as printed, nothing lost,
    nothing merged, every file's content kept;
  - a name refused for a twin in another letter case says so, and one
    refused for the very name says "File exists", whoever refused it;
  - the undo, from the run's saved standard output, brings the tree back
    byte for byte, and its preview is the undo;
  - on an exFAT or NTFS volume, every new name of the windows group, which
    Windows cannot use, is refused by Windows' rules and none is made; on
    fusefat nothing is renamed, and one line says that its driver loses
    what a renamed folder holds;

and, once per row, that

  - an empty folder made at the new name while a rename is held up by
    strace is never replaced: once during the first rename call, once
    during a plain one (renameat, or renameat2 without RENAME_NOREPLACE),
    where the driver refuses the flag and one follows;
  - with the kernel's caches dropped between the walk and a rename, a good
    folder is still renamed and not refused as replaced.
  - a folder taken from under its rename (moved away while the rename is
    held up): on a file system in user space no rename follows it, and
    one line says so; on the kernel's own the others are still renamed.

A row skips, with its reason, where its mount cannot be made (not root, a tool
missing, no loop device or FUSE, a kernel without the feature). With
QUENNET_REQUIRE_MOUNTS=1 a skipped row fails the test, but for one whose
kernel feature is missing. Exits 77 when every
row skipped. A failed row's temporary folder is kept, its images in it.
"""

import atexit
import contextlib
import errno
import os
import platform
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

QUENNET = None
# quennet's environment: the caller's, in a locale of the test's own, and
# with none of quennet's own settings (a thread count the caller fixed would
# keep quennet from sizing its pool itself).
ENV = {name: value for name, value in os.environ.items() if not name.startswith("QUENNET_")}
ENV["LC_ALL"] = "C.UTF-8"
DELAY_US = 1500000  # strace's delay of each rename, long enough to act in

# x86_64 system call numbers, as /proc/TID/syscall shows them.
SYS_RENAMEAT, SYS_RENAMEAT2, SYS_STATX = 264, 316, 332
RENAME_NOREPLACE = 1
AT_EMPTY_PATH = 0x1000


class Skip(Exception):
    pass


class Fail(Exception):
    pass


class KernelLacks(Skip):
    """A skip that no package mends: the running kernel was built without
    the feature. Allowed even where every row is required."""


def run(argv, check=True, **kw):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if check and result.returncode != 0:
        raise Skip("%s: status %d: %s" % (" ".join(map(str, argv)), result.returncode,
                                          result.stderr.decode(errors="replace").strip()[-300:]))
    return result


def need(*tools):
    for tool in tools:
        if not shutil.which(tool):
            raise Skip("%s is not installed" % tool)


# --- The tree ------------------------------------------------------------

# Groups of leaf folders, each group in a top folder of its own below T/ so
# that each is run, compared and undone alone. In a path with more below it
# the first folders are non-leaves that keep their (full-width) names.
GROUPS = [
    ("fold", ["ＰＡＲＥＮＴ/ｓｕｂ/ＦＵＬＬ　ＷＩＤＴＨ",  # nested, with a folding space
              "ＰＡＲＥＮＴ/ｓｕｂ/plain",                 # nothing to fold
              "ＰＡＲＥＮＴ/ｓｕｂ/Ｍｉｘｅｄ",             # mixed case: kept full-width by mtools on FAT
              "ＰＡＲＥＮＴ/Ｌｅａｆ"]),                  # a leaf beside a non-leaf
    # ABC and abc, Xyz and xyZ: one name each where the folder does not
    # tell case apart, two before the fold even so. mtools keeps only the
    # second pair's names full-width on FAT.
    ("case", ["ＡＢＣ", "ａbc", "Ｘｙｚ", "xｙＺ"]),
    ("windows", ["ＡＢ＂ＣＤ",      # AB"CD
                 "ＣＯＮ",          # a device name
                 "ｎｕｌ．txt",     # a device name with an extension
                 "ＡＢ．",          # a trailing dot
                 "ＡＢ　",          # a trailing space
                 "　"]),            # only a space
    # Twins where the folder tells case apart (ａｘ is left out where it
    # does not); ABC is refused for abc, DEF for the very name DEF.
    ("twins", ["ＡＸ", "ａｘ", "ＡＢＣ", "abc", "ＤＥＦ", "DEF"]),
]
RACE_TOPS = ("R1", "R2")

# Every leaf, by its path below the row's root, with the content of its one
# file: the groups', each race's, the cache drop's. The race's and the cache
# drop's names are of mixed case, so that mtools keeps them full-width on FAT.
LEAVES = [("T/%s/%s" % (group, case), b"content of %s/%s\n" % (group.encode(), case.encode()))
          for group, cases in GROUPS for case in cases]
LEAVES += [(top + "/Ｒａｃｅ", b"race\n") for top in RACE_TOPS]
LEAVES += [("D/Ｄｒｏｐ", b"drop\n")]
# The folder whose rename is taken from under it, and those after it.
LOST_LEAVES = ["Ｌｏｓｔ%d" % i for i in range(1, 6)]
LEAVES += [("L/" + leaf, b"lost\n") for leaf in LOST_LEAVES]


def build_tree(root):
    for leaf, content in LEAVES:
        path = os.path.join(root, leaf)
        try:
            os.makedirs(path)
        except FileExistsError:  # a twin, where the folder ignores case
            continue
        with open(os.path.join(path, "f.txt"), "wb") as f:
            f.write(content)


def build_tree_in_fat_image(image):
    """Writes the tree into a FAT image with mtools, before it is mounted:
    fusefat makes no name that is not plain ASCII (EPERM), while Windows
    does. mtools keeps only some names as given (ＡＢＣ becomes ABC, a
    trailing space goes), so each folder is found under the name it got,
    and a leaf it cannot make (a name taken already) is left out."""
    need("mmd", "mcopy", "mdir")
    # The row's folder for a home, and no MTOOLSRC: a ~/.mtoolsrc of the
    # user's would choose other names (mtools_no_vfat, a code page).
    env = dict(ENV, MTOOLS_SKIP_CHECK="1", HOME=os.path.dirname(image))
    env.pop("MTOOLSRC", None)

    def listing(folder):
        out = run(["mdir", "-b", "-i", image, folder], check=False, env=env).stdout
        return set(out.decode().splitlines())

    made = {"": "::"}
    for leaf, content in LEAVES:
        parts = leaf.split("/")
        for depth in range(1, len(parts) + 1):
            folder, parent = "/".join(parts[:depth]), made.get("/".join(parts[:depth - 1]))
            if folder in made or parent is None:
                continue
            before = listing(parent)
            run(["mmd", "-i", image, "%s/%s" % (parent, parts[depth - 1])], check=False, env=env)
            new = listing(parent) - before
            if len(new) == 1:
                made[folder] = new.pop().rstrip("/")
        if leaf in made:
            with tempfile.NamedTemporaryFile() as f:
                f.write(content)
                f.flush()
                run(["mcopy", "-i", image, f.name, made[leaf] + "/f.txt"], env=env)


# --- Making the mounts ---------------------------------------------------
# Each maker gets the row's temporary folder and an ExitStack that undoes
# what it did, and returns the root of the tree, built in the mount.

def image_file(tmp, name, size, mkfs):
    need(mkfs[0])
    image = os.path.join(tmp, name + ".img")
    run(["truncate", "-s", size, image])
    run(mkfs + [image])
    return image


def loop_image(stack, tmp, name, size, mkfs):
    need("losetup")
    image = image_file(tmp, name, size, mkfs)
    device = run(["losetup", "-f", "--show", image]).stdout.decode().strip()
    stack.callback(run, ["losetup", "-d", device], check=False)
    return device


def mounted(stack, mnt, argv, cwd=None, env=None):
    os.makedirs(mnt, exist_ok=True)
    run(argv, cwd=cwd, env=env)
    stack.callback(unmount, mnt)
    return mnt


def unmount(mnt):
    # A FUSE daemon or a loop mount still busy (a quennet killed mid-run)
    # is unmounted lazily rather than left mounted.
    if run(["umount", mnt], check=False).returncode != 0:
        run(["umount", "-l", mnt], check=False)


def kernel_fs(fstype, size, mkfs, tree=True):
    def make(stack, tmp):
        device = loop_image(stack, tmp, fstype, size, mkfs)
        mnt = mounted(stack, os.path.join(tmp, "mnt"), ["mount", "-t", fstype, device,
                                                        os.path.join(tmp, "mnt")])
        if tree:
            build_tree(mnt)
        return mnt
    return make


def ext4_casefold(stack, tmp):
    """An ext4 folder with the casefold flag, the tree below it (its
    subfolders inherit the flag)."""
    if not os.path.exists("/sys/fs/ext4/features/casefold"):
        raise KernelLacks("this kernel's ext4 has no casefold (built without CONFIG_UNICODE)")
    need("chattr")
    mnt = kernel_fs("ext4", "64M", ["mkfs.ext4", "-q", "-F", "-O", "casefold"], tree=False)(stack, tmp)
    root = os.path.join(mnt, "casefold")
    os.mkdir(root)
    run(["chattr", "+F", root])
    build_tree(root)
    return root


def tmpfs(stack, tmp):
    mnt = mounted(stack, os.path.join(tmp, "mnt"),
                  ["mount", "-t", "tmpfs", "-o", "size=64m", "quennet", os.path.join(tmp, "mnt")])
    build_tree(mnt)
    return mnt


def fuse_fs(tool, size, mkfs, argv, prebuild=None):
    """A FUSE driver on a loop device ({dev} in argv), or on the image file
    itself ({image}: named as `tool n.img mnt` names it, relative to the
    row's folder, and with a space); `prebuild(image)` writes the tree into
    the image where the driver cannot make it."""
    def make(stack, tmp):
        need(tool)
        if not os.path.exists("/dev/fuse"):
            raise Skip("no /dev/fuse")
        if "{dev}" in argv:
            device = loop_image(stack, tmp, tool, size, mkfs)
            image = os.path.join(tmp, tool + ".img")
        else:
            device, image = None, image_file(tmp, tool + " image", size, mkfs)
        if prebuild:
            prebuild(image)
        mnt = os.path.join(tmp, "mnt")
        mounted(stack, mnt, [a.format(dev=device, image=os.path.basename(image), mnt=mnt)
                             for a in argv], cwd=tmp)
        if not prebuild:
            build_tree(mnt)
        return mnt
    return make


def bindfs_over_ext4(stack, tmp):
    need("bindfs")
    lower = kernel_fs("ext4", "64M", ["mkfs.ext4", "-q", "-F"], tree=False)(stack, tmp)
    mnt = mounted(stack, os.path.join(tmp, "bindfs"), ["bindfs", lower, os.path.join(tmp, "bindfs")])
    build_tree(mnt)
    return mnt


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_sshd(stack, tmp):
    """Starts a throwaway sshd on a free port of 127.0.0.1 and returns the
    port. Another program (a second run of these tests) may take the port
    between its pick and sshd's bind: sshd then ends, and another is picked.
    It is known to listen by its own word, not by a connection, which that
    other program could have answered."""
    config = os.path.join(tmp, "sshd_config")
    log_path = os.path.join(tmp, "sshd.log")
    os.makedirs("/run/sshd", exist_ok=True)  # sshd's privilege separation
    for _ in range(5):
        port = free_port()
        with open(config, "w") as f:
            f.write("\n".join([
                "Port %d" % port, "ListenAddress 127.0.0.1",
                "HostKey %s/host" % tmp, "PidFile %s/sshd.pid" % tmp,
                "AuthorizedKeysFile %s/authorized_keys" % tmp,
                "PermitRootLogin prohibit-password", "PasswordAuthentication no",
                "KbdInteractiveAuthentication no", "UsePAM no", "StrictModes no",
                "Subsystem sftp internal-sftp", ""]))
        with open(log_path, "w") as log:
            sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                    stdout=subprocess.DEVNULL, stderr=log)
        stack.callback(lambda sshd=sshd: (sshd.terminate(), sshd.wait()))
        for _ in range(200):
            with open(log_path) as log:
                said = log.read()
            if "Server listening on 127.0.0.1 port %d." % port in said:
                return port
            if sshd.poll() is not None:
                break
            time.sleep(0.05)
        else:
            raise Skip("sshd did not listen on port %d within 10 s" % port)
        if "Address already in use" not in said:
            raise Skip("sshd ended with status %d: %s" % (sshd.returncode, said.strip()[-300:]))
    raise Skip("each of five free ports was taken before sshd could listen on it")


def sshfs_from_sshd(stack, tmp):
    need("sshfs", "ssh-keygen", "/usr/sbin/sshd")
    served = os.path.join(tmp, "served")
    os.makedirs(served)
    for key in ("host", "user"):
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(tmp, key)])
    shutil.copy(os.path.join(tmp, "user.pub"), os.path.join(tmp, "authorized_keys"))
    port = start_sshd(stack, tmp)
    mnt = os.path.join(tmp, "mnt")
    # None of the user's ssh set-up takes part: no configuration file (a
    # ProxyJump or a ControlMaster for every host), no known hosts, and no
    # key but the row's own, none from an agent, which may hold so many that
    # sshd gives up before the row's own is offered.
    env = {name: value for name, value in os.environ.items() if name != "SSH_AUTH_SOCK"}
    mounted(stack, mnt, [
        "sshfs", "-F", "/dev/null", "root@127.0.0.1:" + served, mnt, "-o",
        "port=%d,IdentityFile=%s/user,IdentitiesOnly=yes,IdentityAgent=none,"
        "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,GlobalKnownHostsFile=/dev/null,"
        "BatchMode=yes,LogLevel=ERROR" % (port, tmp)], env=env)
    build_tree(mnt)
    return mnt


NTFS = ["mkfs.ntfs", "-q", "-Q", "-F"]
FAT32 = ["mkfs.vfat", "-F", "32"]
# Each row's name, its maker, and what quennet must know of the volume:
# WINDOWS, a Windows-format one; LOSES, fusefat's, which loses what a
# renamed folder holds.
WINDOWS, LOSES = "windows", "loses"
ROWS = [
    ("ext4", kernel_fs("ext4", "64M", ["mkfs.ext4", "-q", "-F"]), None),
    ("ext4 casefold", ext4_casefold, None),
    ("xfs", kernel_fs("xfs", "320M", ["mkfs.xfs", "-q", "-f"]), None),
    ("btrfs", kernel_fs("btrfs", "128M", ["mkfs.btrfs", "-q", "-f"]), None),
    ("tmpfs", tmpfs, None),
    ("exfat-fuse", fuse_fs("mount.exfat-fuse", "64M", ["mkfs.exfat"],
                           ["mount.exfat-fuse", "{dev}", "{mnt}"]), WINDOWS),
    ("ntfs-3g", fuse_fs("ntfs-3g", "64M", NTFS, ["ntfs-3g", "{dev}", "{mnt}"]), WINDOWS),
    ("ntfs-3g windows_names", fuse_fs("ntfs-3g", "64M", NTFS,
                                      ["ntfs-3g", "-o", "windows_names", "{dev}", "{mnt}"]), WINDOWS),
    ("ntfs-3g image file", fuse_fs("ntfs-3g", "64M", NTFS, ["ntfs-3g", "{image}", "{mnt}"]), WINDOWS),
    ("bindfs over ext4", bindfs_over_ext4, None),
    ("fusefat rw+", fuse_fs("fusefat", "64M", FAT32, ["fusefat", "-o", "rw+", "{dev}", "{mnt}"],
                            prebuild=build_tree_in_fat_image), LOSES),
    ("fusefat image file", fuse_fs("fusefat", "64M", FAT32, ["fusefat", "-o", "rw+", "{image}", "{mnt}"],
                                   prebuild=build_tree_in_fat_image), LOSES),
    ("sshfs", sshfs_from_sshd, None),
]


# --- What is on disk -----------------------------------------------------

def snapshot(top):
    """Every entry below top by its path's bytes: a folder, or a file's content."""
    tree = {}
    top = os.fsencode(top)
    for parent, folders, files in os.walk(top):
        rel = os.path.relpath(parent, top)
        for name in folders:
            tree[os.path.normpath(os.path.join(rel, name))] = None
        for name in files:
            with open(os.path.join(parent, name), "rb") as f:
                tree[os.path.normpath(os.path.join(rel, name))] = f.read()
    return tree


def describe_difference(expected, actual):
    def show(paths, tree):
        return ", ".join("%s%s" % (p.decode(errors="replace"), "/" if tree[p] is None else "")
                         for p in sorted(paths)[:6])
    parts = []
    if expected.keys() - actual.keys():
        parts.append("missing: " + show(expected.keys() - actual.keys(), expected))
    if actual.keys() - expected.keys():
        parts.append("unexpected: " + show(actual.keys() - expected.keys(), actual))
    changed = [p for p in expected.keys() & actual.keys() if expected[p] != actual[p]]
    if changed:
        parts.append("changed: " + show(changed, expected))
    return "; ".join(parts)


def renames_in(stdout, top, before):
    """The (old, new) relative paths of each printed line but the closing one."""
    renames = []
    prefix = os.fsencode(top) + b"/"
    for line in stdout.split(b"\n")[:-2]:
        splits = []
        for i in (m.start() for m in re.finditer(b" ", line)):
            old, new = line[:i], line[i + 1:]
            if not (old.startswith(prefix) and new.startswith(prefix)):
                continue
            old, new = old[len(prefix):], new[len(prefix):]
            if old in before and os.path.dirname(old) == os.path.dirname(new):
                splits.append((old, new))
        if len(splits) != 1:
            raise Fail("printed line %r splits into an old and a new path %d ways" % (line, len(splits)))
        renames.append(splits[0])
    return renames


def apply_renames(tree, renames):
    tree = dict(tree)
    for old, new in renames:
        for path in [p for p in tree if p == old or p.startswith(old + b"/")]:
            tree[new + path[len(old):]] = tree.pop(path)
    return tree


# --- Running quennet -------------------------------------------------------

def quennet(*args, under=None, during=None):
    """Runs quennet; `under` puts it under strace, `during(pid)` polls it while it runs."""
    argv = [QUENNET] + list(args)
    if under:
        argv = ["strace", "-f", "-qq", "-o", "/dev/null"] + under + argv
    # Standard output in a file, which keeps every line, as a saved record
    # does: quennet keeps no record of its own for it.
    with tempfile.TemporaryFile() as saved:
        process = subprocess.Popen(argv, stdout=saved, stderr=subprocess.PIPE, env=ENV)
        if during:
            during(process.pid)
        try:
            _, err = process.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise Fail("quennet %s did not end within 120 s" % " ".join(args))
        saved.seek(0)
        out = saved.read()
    return out, err, process.returncode


def closing_count(stdout, what):
    lines = stdout.split(b"\n")
    match = re.match(rb"(\d+)", lines[-2]) if len(lines) >= 2 and lines[-1] == b"" else None
    if not match:
        raise Fail("%s: no closing count line: %r" % (what, stdout[-200:]))
    return int(match.group(1))


def text(b):
    return b.decode(errors="replace").strip()


def lines_differ(preview, run, top):
    """The lines only one of the two printed, with the group's path left out."""
    def show(lines):
        return "".join("\n      " + text(line).replace(top + "/", "") for line in lines) or " (none)"
    if preview == run:
        return ""
    return "\n    only in the preview:%s\n    only in the run:%s" % (
        show([l for l in preview if l not in run]), show([l for l in run if l not in preview]))


def check_group(root, tmp, group, volume):
    """The preview is the run, the run made what it printed, the undo takes it back;
    and the run knew the volume as `volume` (a row's WINDOWS or LOSES) says."""
    top = os.path.join(root, "T", group)
    before = snapshot(top)
    if not before:
        return "not tested: the tree could not be made"
    preview = quennet("-n", top)
    real = quennet(top)
    problems = []
    differing = lines_differ(preview[0].split(b"\n")[:-2], real[0].split(b"\n")[:-2], top)
    if differing:
        problems.append("lines differ: " + differing)
    if closing_count(preview[0], "preview") != closing_count(real[0], "run"):
        problems.append("closing counts differ")
    differing = lines_differ(preview[1].splitlines(), real[1].splitlines(), top)
    if differing:
        problems.append("refusals differ: " + differing)
    if preview[2] != real[2]:
        problems.append("status: preview %d, run %d" % (preview[2], real[2]))

    renames = renames_in(real[0], top, before)
    refused = real[1].decode(errors="replace").splitlines()
    if volume == WINDOWS and group == "windows":
        by_rules = [line for line in refused if "Windows" in line]
        if renames or len(by_rules) != len(dict(GROUPS)[group]):
            problems.append("not known as a Windows-format volume: %d renamed, %d of %d refused "
                            "by Windows' rules" % (len(renames), len(by_rules), len(dict(GROUPS)[group])))
    # mtools makes some names plain ASCII already: where none is left to
    # fold, there is nothing to refuse.
    full_width = any(0xFF01 <= ord(c) <= 0xFF5D or c == "\u3000"
                     for path in before for c in os.fsdecode(path))
    if volume == LOSES and (renames or full_width and not any(
            "中身を失う" in line or "loses what" in line for line in refused)):
        problems.append("not known as fusefat's: %d renamed, %s"
                        % (len(renames), text(real[1]).replace(top + "/", "") or "no message"))
    difference = describe_difference(apply_renames(before, renames), snapshot(top))
    if difference:
        problems.append("the tree after the run is not the tree before with the printed renames: "
                        + difference)

    problems += refusals_misworded(real[1], top, snapshot(top))

    record = os.path.join(tmp, "run-%s.out" % group)
    with open(record, "wb") as f:
        f.write(real[0])
    said = quennet("-n", "--undo", record)
    out, err, status = quennet("--undo", record)
    if (said[0].split(b"\n")[:-2], said[1], said[2]) != (out.split(b"\n")[:-2], err, status):
        problems.append("the undo's preview is not the undo: %s"
                        % lines_differ(said[1].splitlines(), err.splitlines(), top))
    difference = describe_difference(before, snapshot(top))
    if difference:
        problems.append("the undo (status %d: %s) did not bring the tree back: %s"
                        % (status, text(err).replace(top + "/", "") or "no message", difference))
    if problems:
        raise Fail("\n  ".join(problems))
    if not renames and not real[1]:
        return "not tested: no name to fold was made (status %d)" % real[2]
    return "%d renamed, status %d%s" % (len(renames), real[2],
                                        ", %d refused" % len(real[1].splitlines()) if real[1] else "")


def refusals_misworded(stderr, top, after):
    """One wording for one case, whoever refused: a new name refused for a
    name that differs from it only in letter case says so; one refused for
    the very name says "File exists"."""
    problems = []
    prefix = os.fsencode(top) + b"/"
    for line in stderr.splitlines():
        said = text(line)
        twin = "differs only in letter case" in said or "大文字と小文字だけが違う" in said
        if not twin and not said.endswith(": File exists"):
            continue
        body = line[line.find(prefix):line.rfind(b": ")]
        news = [body[i + 1 + len(prefix):] for i in (m.start() for m in re.finditer(b" ", body))
                if body[i + 1:].startswith(prefix)
                and os.path.dirname(body[:i]) == os.path.dirname(body[i + 1:])]
        if len(news) != 1:
            problems.append("refusal %r names no one new path" % said)
            continue
        new = news[0]
        exact = new in after
        folded = new.decode(errors="replace").upper()
        other = any(p != new and os.path.dirname(p) == os.path.dirname(new)
                    and p.decode(errors="replace").upper() == folded for p in after)
        if (not exact and other) != twin:
            problems.append("refusal worded for %s: %s" % (
                "the very name" if exact else "a twin" if other else "nothing there",
                said.replace(top + "/", "")))
    return problems


def threads_in(pid):
    """(system call number, arguments) of each thread of pid's child, quennet under strace."""
    calls = []
    with contextlib.suppress(OSError):
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = [int(c) for c in f.read().split()]
        for child in children:
            for tid in os.listdir("/proc/%d/task" % child):
                fields = []  # a thread that ended meanwhile has none
                with contextlib.suppress(OSError), open("/proc/%d/task/%s/syscall" % (child, tid)) as f:
                    fields = f.read().split()
                if fields and fields[0].isdigit():
                    calls.append((int(fields[0]), [int(a, 16) for a in fields[1:7]]))
    return calls


def poll_until(pid, wanted, deadline=60):
    """Polls quennet's threads until one is in a call `wanted` accepts; True if one was."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if any(wanted(nr, args) for nr, args in threads_in(pid)):
            return True
        with contextlib.suppress(ChildProcessError):
            if os.waitpid(pid, os.WNOHANG)[0]:
                return False
        time.sleep(0.005)
    return False


def any_rename(nr, args):
    return nr in (SYS_RENAMEAT, SYS_RENAMEAT2)


def plain_rename(nr, args):
    # A rename the kernel would let replace an empty folder: renameat, or
    # renameat2 without RENAME_NOREPLACE. One with the flag is safe by
    # itself; a driver refusing the flag shows as a later plain one.
    return nr == SYS_RENAMEAT or (nr == SYS_RENAMEAT2 and not args[4] & RENAME_NOREPLACE)


def check_race(root, top, when):
    """An empty folder made at the new name while the rename is held up is never replaced."""
    top = os.path.join(root, top)
    target = os.path.join(top, "Race")
    made = {}

    def race(pid):
        if poll_until(pid, when):
            try:
                os.mkdir(target)
                made["result"] = "made"
            except OSError as e:
                made["result"] = errno.errorcode[e.errno]

    delay = ["-e", "trace=renameat,renameat2",
             "-e", "inject=renameat:delay_enter=%d" % DELAY_US,
             "-e", "inject=renameat2:delay_enter=%d" % DELAY_US]
    out, err, status = quennet(top, under=delay, during=race)
    entries = snapshot(top)
    if b"race\n" not in entries.values():
        raise Fail("the leaf's file is gone: %s" % sorted(entries))
    result = made.get("result")
    if result is None:
        return "n/a: no such rename was made (status %d)" % status
    if result != "made":
        return "new name taken before the rename (%s)" % result
    if entries.get(b"Race", b"") is not None or "Ｒａｃｅ".encode() not in entries:
        raise Fail("the empty folder made at the new name while the rename was held up "
                   "was replaced (quennet status %d, %s)" % (status, text(err) or "no message"))
    if status != 2 or not err:
        raise Fail("the rename onto the folder made meanwhile was not refused (status %d)" % status)
    return "refused"


def check_cache_drop(root, volume):
    """A good folder is renamed though the kernel forgot it between the walk and the rename."""
    if volume == LOSES:
        return "n/a: nothing is renamed on this driver"
    top = os.path.join(root, "D")
    dropped = []
    # Where every look is a round trip, a preview takes the walk's look at a
    # leaf for its own, and looks at none by name.
    in_user_space = run(["stat", "-f", "-c", "%T", root]).stdout.strip().startswith(b"fuse")

    def drop(pid):
        # The rename's own look at the leaf is its first statx by name; the
        # walk's looks are through each folder's own descriptor, with an
        # empty path. Every statx is held up, and the caches are dropped
        # during that one.
        if poll_until(pid, lambda nr, args: nr == SYS_STATX and not args[2] & AT_EMPTY_PATH):
            with open("/proc/sys/vm/drop_caches", "w") as f:
                f.write("2")
            dropped.append(True)

    delay = ["-e", "trace=statx", "-e", "inject=statx:delay_enter=%d" % DELAY_US]
    results = []
    for args in (["-n", top], [top]):
        out, err, status = quennet(*args, under=delay, during=drop)
        lines = out.split(b"\n")[:-2]
        if not dropped and not lines and status == 0:
            return "not tested: no rename and no statx"
        looks_itself = not (in_user_space and args[0] == "-n")
        if status != 0 or err or (looks_itself and not dropped):
            raise Fail("quennet %s: status %d, %s%s" % (
                " ".join(args[:-1]) or "(run)", status, text(err).replace(top + "/", "") or "no refusal",
                "" if dropped else ", the caches were never dropped (no statx before the rename)"))
        results.append(lines)
        dropped.clear()
    if len(results[1]) != 1 or results[0] != results[1]:
        raise Fail("preview %r, run %r" % tuple(results))
    return "renamed"


def read_name(tid, address):
    """The name at `address` in the memory of thread `tid`, up to its NUL."""
    with open("/proc/%d/mem" % tid, "rb") as f:
        f.seek(address)
        return f.read(4096).split(b"\0", 1)[0]


def check_lost(root, tmp):
    """A folder gone from under its rename: on a file system in user space,
    where a driver may lose a folder so, no rename follows; on the kernel's
    own, the others go on."""
    top = os.path.join(root, "L")
    aside = os.path.join(root, "aside")  # on the same file system: a rename, not a copy
    taken = {}

    def take(pid):
        end = time.monotonic() + 60
        while time.monotonic() < end and "name" not in taken:
            with contextlib.suppress(OSError):
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    children = [int(c) for c in f.read().split()]
                for child in children:
                    for tid in os.listdir("/proc/%d/task" % child):
                        with open("/proc/%d/task/%s/syscall" % (child, tid)) as f:
                            fields = f.read().split()
                        if fields and fields[0].isdigit() and int(fields[0]) in (SYS_RENAMEAT,
                                                                                  SYS_RENAMEAT2):
                            name = read_name(int(tid), int(fields[2], 16))
                            os.makedirs(aside, exist_ok=True)
                            os.rename(os.path.join(top, os.fsdecode(name)),
                                      os.path.join(aside, os.fsdecode(name)))
                            taken["name"] = name
                            return
            time.sleep(0.005)

    delay = ["-e", "trace=renameat,renameat2",
             "-e", "inject=renameat:delay_enter=%d:when=1" % DELAY_US,
             "-e", "inject=renameat2:delay_enter=%d:when=1" % DELAY_US]
    out, err, status = quennet(top, under=delay, during=take)
    if "name" not in taken:
        return "n/a: no rename was made (status %d)" % status
    in_user_space = run(["stat", "-f", "-c", "%T", root]).stdout.strip().startswith(b"fuse")
    renamed = len(out.split(b"\n")) - 2
    said = text(err)
    if status != 2:
        raise Fail("status %d, %s" % (status, said or "no message"))
    if in_user_space:
        if ("no further rename" not in said and "これ以上変更しません" not in said) or renamed:
            raise Fail("%d renamed after the folder was lost: %s" % (renamed, said))
        return "stopped"
    if renamed != len(LOST_LEAVES) - 1:
        raise Fail("%d of the others renamed: %s" % (renamed, said))
    return "the others renamed"


CHECKS = [(group, lambda root, tmp, volume, g=group: check_group(root, tmp, g, volume))
          for group, _ in GROUPS]
CHECKS += [
    ("race/any", lambda root, tmp, volume: check_race(root, RACE_TOPS[0], any_rename)),
    ("race/plain", lambda root, tmp, volume: check_race(root, RACE_TOPS[1], plain_rename)),
    ("cache drop", lambda root, tmp, volume: check_cache_drop(root, volume)),
    ("lost", lambda root, tmp, volume: check_lost(root, tmp)),
]


def run_row(name, make, volume):
    """Each check's (verdict, detail); raises Skip where the row can't be made."""
    if os.geteuid() != 0:
        raise Skip("needs root")
    if platform.machine() != "x86_64":
        raise Skip("the race's system call numbers are x86_64's")
    need("strace")
    tmp = tempfile.mkdtemp(prefix="quennet-fs-")
    ok = False
    try:
        with contextlib.ExitStack() as stack:
            root = make(stack, tmp)
            verdicts = []
            for check_name, check in CHECKS:
                try:
                    verdicts.append((check_name, "pass", check(root, tmp, volume)))
                except Fail as e:
                    verdicts.append((check_name, "FAIL", str(e)))
            ok = all(verdict == "pass" for _, verdict, _ in verdicts)
            if not ok:
                verdicts.append(("kept", "", tmp))
            return verdicts
    except Skip:
        ok = True  # the reason is in the skip's line: nothing to keep
        raise
    finally:
        if ok:
            shutil.rmtree(tmp, ignore_errors=True)
        elif os.path.isdir(tmp) and not os.listdir(tmp):
            os.rmdir(tmp)


def interrupted(signum, frame):
    raise KeyboardInterrupt


def main():
    global QUENNET
    if len(sys.argv) < 2:
        sys.exit("usage: filesystems_test.py QUENNET [ROW...]")
    QUENNET = os.path.abspath(sys.argv[1])
    only = sys.argv[2:]
    # A state folder of the test's own: no run keeps a record in the user's.
    ENV["XDG_STATE_HOME"] = tempfile.mkdtemp(prefix="quennet-state-")
    atexit.register(shutil.rmtree, ENV["XDG_STATE_HOME"], True)
    # Termination and hang-up unwind the rows too, so every mount, loop
    # device and sshd made is taken down.
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)
    require = os.environ.get("QUENNET_REQUIRE_MOUNTS") == "1"
    table = []
    excused = set()  # rows skipped for what the kernel lacks
    for name, make, volume in ROWS:
        if only and name not in only:
            continue
        start = time.monotonic()
        try:
            verdicts = run_row(name, make, volume)
            verdict = "FAIL" if any(v == "FAIL" for _, v, _ in verdicts) else "PASS"
        except KernelLacks as e:
            verdict, verdicts = "SKIP", [("", "", str(e))]
            excused.add(name)
        except Skip as e:
            verdict, verdicts = "SKIP", [("", "", str(e))]
        except Exception as e:  # the row's own fault, not the harness's: the next row still runs
            verdict, verdicts = "FAIL", [("", "FAIL", "%s: %s" % (type(e).__name__, e))]
        table.append((name, verdict, verdicts))
        print("%-4s %s (%.1f s)" % (verdict, name, time.monotonic() - start), flush=True)
        for check_name, check_verdict, detail in verdicts:
            print("     %-4s %s%s" % (check_verdict, check_name + ": " if check_name else "",
                                     detail.replace("\n", "\n          ")), flush=True)

    names = [check_name for check_name, _ in CHECKS]
    print("\n%-22s %s" % ("", "  ".join("%-10s" % n[:10] for n in names)))
    for name, verdict, verdicts in table:
        by_check = {c: v for c, v, _ in verdicts}
        cells = [by_check.get(n, verdict.lower() if verdict == "SKIP" else "-") for n in names]
        print("%-22s %s" % (name, "  ".join("%-10s" % c for c in cells)))
    verdicts = [verdict for _, verdict, _ in table]
    required_skip = any(v == "SKIP" and n not in excused for n, v, _ in table)
    print("%d passed, %d failed, %d skipped" % (verdicts.count("PASS"), verdicts.count("FAIL"),
                                                verdicts.count("SKIP")))
    if "FAIL" in verdicts or (require and required_skip):
        if require and required_skip:
            print("QUENNET_REQUIRE_MOUNTS=1: a skipped row fails")
        sys.exit(1)
    if verdicts and all(v == "SKIP" for v in verdicts):
        sys.exit(77)


if __name__ == "__main__":
    main()
