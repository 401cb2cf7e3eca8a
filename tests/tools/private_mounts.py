#!/usr/bin/env python3
"""private_mounts.py - a file system of a test's own for the cases a
player's disk makes and a test folder does not: full, or read-only.

A test calls own_mounts() first thing: where the system lets it (root, and
`unshare` that makes a private mount namespace), the test runs again inside
one, so what it mounts is its own and goes when it ends; elsewhere it goes
on without (own_mounts() is False) and skips those cases, saying so.

    tmpfs(path, size_kib)   a small tmpfs mounted at path
    fill(path)              the file system of the folder path filled to its last block
    read_only(path)         the tmpfs at path remounted read-only

A full tmpfs still takes empty files (its inodes are not what is full), as
a full disk does; no byte more can be written to it.
"""
import os
import shutil
import subprocess
import sys

_ENV = "VANDROSEL_TEST_PRIVATE_MOUNTS"


def own_mounts():
    """True inside a private mount namespace; runs the test again inside one
    when the system allows it (and never returns then); False when it does
    not."""
    if os.environ.get(_ENV) == "1":
        return True
    if os.environ.get(_ENV) == "0" or shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        os.environ[_ENV] = "0"
        return False
    sys.stdout.flush()
    env = dict(os.environ, **{_ENV: "1"})
    os.execvpe("unshare", ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv, env)
    return True   # not reached


def tmpfs(path, size_kib):
    """A tmpfs of size_kib KiB mounted at path (made when missing), its root
    writable by its owner alone as a player's folder is (a tmpfs root is
    writable by all by default, which the shard cache's trust rule refuses)."""
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0755" % size_kib, "tmpfs", path], check=True)


def fill(path):
    """Fills the file system holding the folder path to its last block."""
    fd = os.open(os.path.join(path, ".fill"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass   # no space left: full
    finally:
        os.close(fd)


def read_only(path):
    """The file system mounted at path, remounted read-only."""
    subprocess.run(["mount", "-o", "remount,ro", path], check=True)
