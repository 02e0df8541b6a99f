#!/usr/bin/env python3
"""A folder served over sshfs from across a slow link: a far share to measure on.

    far_share.py up DIR --delay MS [--many [N]]
    far_share.py down

`up` (as root) makes two network namespaces, quennet-far-srv (10.199.0.1) and
quennet-far-cli (10.199.0.2), each with a tap device, joined by a hub
(`vde_switch --hub`) and `wirefilter -d MS`, which holds every frame MS
milliseconds each way, so a round trip takes twice MS. An sshd of its own
(config, host key, client key and port 2222, all in /run/quennet-far-share)
serves DIR in quennet-far-srv; `sshfs -o cache=no` mounts it at
/run/quennet-far-share/mnt. sshfs itself runs in the root namespaces, its
ssh in quennet-far-cli (`ip netns exec quennet-far-cli ssh`), so the mount
is seen from the root namespace: run the walker there, as any command,
on the printed mount point. No traffic leaves the two namespaces.

`--many` lets sshfs keep up to 128 requests in flight instead of libfuse's 10
worker threads (`--many N`, up to N): an LD_PRELOAD shim, built here with cc,
takes the place of fuse_loop_mt_31 and calls fuse_loop_mt with a config of
that many threads, as a kernel client that allows many requests would.

`up` prints the mount point and the round trip that ping measured between the
namespaces. `down` unmounts and stops and removes everything `up` made; `up`
does the same when it fails or is interrupted. bench/run imports this file.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

NS_SERVER = "quennet-far-srv"
NS_CLIENT = "quennet-far-cli"
TAP_SERVER = "qfar-srv"
TAP_CLIENT = "qfar-cli"
SERVER_IP = "10.199.0.1"
CLIENT_IP = "10.199.0.2"
PORT = 2222
STATE = "/run/quennet-far-share"
MOUNT = os.path.join(STATE, "mnt")
THREADS = 128

SHIM = r"""
/* Stands in for libfuse's fuse_loop_mt_31, which since 3.12 runs at most 10
 * worker threads, and calls the 3.12 fuse_loop_mt with a config that allows
 * QFAR_THREADS of them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

struct fuse;
struct fuse_loop_config;

int fuse_loop_mt_31(struct fuse* f, int clone_fd) {
  struct fuse_loop_config* (*create)(void) = dlsym(RTLD_DEFAULT, "fuse_loop_cfg_create");
  void (*destroy)(struct fuse_loop_config*) = dlsym(RTLD_DEFAULT, "fuse_loop_cfg_destroy");
  void (*set_max)(struct fuse_loop_config*, unsigned) =
      dlsym(RTLD_DEFAULT, "fuse_loop_cfg_set_max_threads");
  void (*set_idle)(struct fuse_loop_config*, unsigned) =
      dlsym(RTLD_DEFAULT, "fuse_loop_cfg_set_idle_threads");
  void (*set_clone)(struct fuse_loop_config*, unsigned) =
      dlsym(RTLD_DEFAULT, "fuse_loop_cfg_set_clone_fd");
  int (*loop)(struct fuse*, struct fuse_loop_config*) =
      dlvsym(RTLD_DEFAULT, "fuse_loop_mt", "FUSE_3.12");
  if (!create || !destroy || !set_max || !set_idle || !set_clone || !loop) {
    fprintf(stderr, "many-threads shim: this libfuse has no 3.12 loop config\n");
    return -1;
  }
  struct fuse_loop_config* config = create();
  if (!config) return -1;
  set_clone(config, clone_fd);
  set_max(config, QFAR_THREADS);
  set_idle(config, QFAR_THREADS);
  int result = loop(f, config);
  destroy(config);
  return result;
}
"""


def run(*args, check=True, quiet=False, **kwargs):
    if quiet:
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
    return subprocess.run(list(args), check=check, **kwargs)


def in_ns(ns, *args):
    return ["ip", "netns", "exec", ns] + list(args)


def path(name):
    return os.path.join(STATE, name)


def load_state():
    try:
        with open(path("state.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def save_state(state):
    with open(path("state.json"), "w") as f:
        json.dump(state, f)


def needs(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        sys.exit("far_share.py: missing %s (apt-get install vde2 sshfs openssh-server)"
                 % ", ".join(missing))


def quiet_daemon(command, log):
    """Starts `command` in a session of its own, its input empty and its output to `log`."""
    with open(log, "ab") as out, open(os.devnull, "rb") as nothing:
        subprocess.run(command, stdin=nothing, stdout=out, stderr=out, check=True,
                       start_new_session=True)


def wait_for(test, what, seconds=10.0):
    deadline = time.monotonic() + seconds
    while not test():
        if time.monotonic() > deadline:
            raise RuntimeError("far_share.py: timed out waiting for " + what)
        time.sleep(0.05)


def link(delay):
    """The two namespaces, their taps, the hub and the wirefilter between them."""
    for ns, tap, ip in ((NS_SERVER, TAP_SERVER, SERVER_IP), (NS_CLIENT, TAP_CLIENT, CLIENT_IP)):
        run("ip", "netns", "add", ns)
        run(*in_ns(ns, "ip", "link", "set", "lo", "up"))
        run(*in_ns(ns, "ip", "tuntap", "add", "dev", tap, "mode", "tap"))
        run(*in_ns(ns, "ip", "addr", "add", ip + "/24", "dev", tap))
        run(*in_ns(ns, "ip", "link", "set", tap, "up"))
    sock = path("hub")
    quiet_daemon(in_ns(NS_SERVER, "vde_switch", "--daemon", "--hub", "--tap", TAP_SERVER,
                       "--sock", sock), path("vde_switch.log"))
    wait_for(lambda: os.path.exists(os.path.join(sock, "ctl")), "the hub")
    # wirefilter reads commands on its standard input and stops at its end.
    quiet_daemon(in_ns(NS_CLIENT, "setsid", "-f", "sh", "-c",
                       "sleep infinity | wirefilter -v %s:tap://%s -d %d" % (sock, TAP_CLIENT, delay)),
                 path("wirefilter.log"))


def round_trip_ms():
    out = run(*in_ns(NS_CLIENT, "ping", "-c", "10", "-i", "0.2", "-W", "5", SERVER_IP),
              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False).stdout
    found = re.search(r"= [\d.]+/([\d.]+)/", out)
    if not found:
        raise RuntimeError("far_share.py: no answer across the link:\n" + out)
    return float(found.group(1))


def serve(folder):
    """The sshd in the server's namespace, and the client's key and ssh config."""
    run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path("host_key"))
    run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path("client_key"))
    shutil.copy(path("client_key.pub"), path("authorized_keys"))
    with open(path("sshd_config"), "w") as f:
        f.write("\n".join([
            "Port %d" % PORT, "ListenAddress " + SERVER_IP, "HostKey " + path("host_key"),
            "PidFile " + path("sshd.pid"), "AuthorizedKeysFile " + path("authorized_keys"),
            "PermitRootLogin prohibit-password", "PasswordAuthentication no",
            "KbdInteractiveAuthentication no", "UsePAM no", "StrictModes no", "UseDNS no",
            "Subsystem sftp internal-sftp", "LogLevel ERROR", ""]))
    with open(path("ssh_config"), "w") as f:
        f.write("\n".join([
            "Host " + SERVER_IP, "  Port %d" % PORT, "  User root",
            "  IdentityFile " + path("client_key"), "  IdentitiesOnly yes", "  BatchMode yes",
            "  StrictHostKeyChecking no", "  UserKnownHostsFile /dev/null", "  LogLevel ERROR", ""]))
    os.makedirs("/run/sshd", exist_ok=True)  # sshd's privilege separation folder
    quiet_daemon(in_ns(NS_SERVER, "/usr/sbin/sshd", "-f", path("sshd_config"), "-E", path("sshd.log")),
                 path("sshd.log"))
    wait_for(lambda: os.path.exists(path("sshd.pid")), "sshd")


def build_shim(threads):
    so = path("many-%d.so" % threads)
    if not os.path.exists(so):
        with open(path("many.c"), "w") as f:
            f.write(SHIM)
        run("cc", "-O2", "-shared", "-fPIC", "-DQFAR_THREADS=%d" % threads, "-o", so,
            path("many.c"), "-ldl")
    return so


def mount(many=0):
    """Mounts the served folder at MOUNT afresh, with no cache, its sshfs taking up to `many`
    requests at once (0: as it comes, 10); returns the mount point."""
    state = load_state()
    unmount()
    os.makedirs(MOUNT, exist_ok=True)
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if many:
        env["LD_PRELOAD"] = build_shim(many)
    command = ["sshfs", "-f", "-F", path("ssh_config"), "-o", "cache=no",
               "-o", "ssh_command=env -u LD_PRELOAD ip netns exec %s ssh" % NS_CLIENT,
               "%s:%s" % (SERVER_IP, state["dir"]), MOUNT]
    with open(path("sshfs.log"), "ab") as out, open(os.devnull, "rb") as nothing:
        proc = subprocess.Popen(command, stdin=nothing, stdout=out, stderr=out, env=env,
                                start_new_session=True)
    state["sshfs_pid"] = proc.pid
    state["many"] = many
    save_state(state)

    def mounted():
        if proc.poll() is not None:
            raise RuntimeError("far_share.py: sshfs stopped; see " + path("sshfs.log"))
        return os.path.ismount(MOUNT)

    wait_for(mounted, "the sshfs mount", 30)
    return MOUNT


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def stop(pid, seconds=5.0):
    """Ends the process `pid`: asks, then, past `seconds`, insists."""
    with_signal = signal.SIGTERM
    deadline = time.monotonic() + seconds
    while alive(pid):
        try:
            os.kill(pid, with_signal)
        except ProcessLookupError:
            return
        if time.monotonic() > deadline:
            with_signal = signal.SIGKILL
        time.sleep(0.05)
        with_child_reaped(pid)


def with_child_reaped(pid):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass


def unmount():
    if os.path.ismount(MOUNT):
        if run("fusermount3", "-u", MOUNT, check=False, quiet=True).returncode != 0:
            run("umount", "-l", MOUNT, check=False, quiet=True)
    state = load_state()
    pid = state.pop("sshfs_pid", None)
    if pid:
        stop(pid)
        if state:
            save_state(state)


def namespaces():
    out = run("ip", "netns", "list", stdout=subprocess.PIPE, text=True, check=False).stdout
    return [line.split()[0] for line in out.splitlines() if line.split()]


def down():
    """Unmounts, stops every process in the two namespaces, removes them and the state."""
    unmount()
    for ns in (NS_CLIENT, NS_SERVER):
        if ns not in namespaces():
            continue
        for _ in range(3):  # wirefilter's shell may still be starting it
            out = run("ip", "netns", "pids", ns, stdout=subprocess.PIPE, text=True,
                      check=False).stdout
            pids = [int(p) for p in out.split()]
            if not pids:
                break
            for pid in pids:
                stop(pid)
        run("ip", "netns", "del", ns, check=False, quiet=True)
    shutil.rmtree(STATE, ignore_errors=True)


def interrupted(signum, frame):
    raise KeyboardInterrupt


def up(folder, delay, many=0):
    """Builds the share of `folder` across a link of `delay` ms each way; returns the mount
    point and the measured round trip in ms. Tears down what it made if anything fails."""
    needs("ip", "vde_switch", "wirefilter", "sshfs", "fusermount3", "ping", "ssh-keygen", "cc")
    if not os.path.exists("/usr/sbin/sshd"):
        sys.exit("far_share.py: missing /usr/sbin/sshd (apt-get install openssh-server)")
    if os.geteuid() != 0:
        sys.exit("far_share.py: run it as root")
    folder = os.path.abspath(folder)
    if not os.path.isdir(folder):
        sys.exit("far_share.py: %s is no folder" % folder)
    if os.path.exists(STATE) or set(namespaces()) & {NS_SERVER, NS_CLIENT}:
        sys.exit("far_share.py: a far share is up already; take it down first (far_share.py down)")
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupted)
    try:
        os.makedirs(STATE, mode=0o700)
        save_state({"dir": folder, "delay": delay})
        link(delay)
        rtt = round_trip_ms()
        serve(folder)
        mount(many)
        return MOUNT, rtt
    except BaseException:
        down()
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="what", required=True)
    make = sub.add_parser("up", help="serve DIR across a slow link and mount it")
    make.add_argument("dir")
    make.add_argument("--delay", type=int, required=True, help="milliseconds each way")
    make.add_argument("--many", type=int, nargs="?", const=THREADS, default=0, metavar="N",
                      help="up to N requests in flight (%d if N is not given)" % THREADS)
    sub.add_parser("down", help="unmount and remove everything up made")
    args = parser.parse_args()
    if args.what == "down":
        if os.geteuid() != 0:
            sys.exit("far_share.py: run it as root")
        down()
        return
    mnt, rtt = up(args.dir, args.delay, args.many)
    print("mount point: %s" % mnt)
    print("round trip: %.2f ms (ping between the namespaces; %d ms each way)" % (rtt, args.delay))
    print("take it down with: %s down" % sys.argv[0])


if __name__ == "__main__":
    main()
