#!/usr/bin/env python3
"""Runs one test in a temporary folder of its own: TMPDIR and XDG_RUNTIME_DIR point into it, so that
what the test, the program and Qt make there (folders, sockets, Qt's runtime folder) goes with it,
also when the test fails or a program it started was killed. Whatever the test left in TMPDIR is named
and fails the test: a test cleans up after itself, and this only makes sure. A folder left by a run that
a time-out killed is removed by the next run.
Usage: own_temp_folder.py COMMAND [ARGUMENT...]"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile


PREFIX = "koushin-t"  # short: a socket's path in it must fit in 108 bytes


def alive(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return os.path.basename(__file__).encode() in cmdline.read()
    except (OSError, ValueError):
        return False


def remove_folders_of_killed_runs():
    """A time-out kills this script before it can clean up: the next run does it."""
    temp = tempfile.gettempdir()
    for name in os.listdir(temp):
        path = os.path.join(temp, name)
        if not name.startswith(PREFIX) or os.path.islink(path) or not os.path.isdir(path):
            continue
        try:
            if os.stat(path).st_uid != os.getuid():
                continue
            with open(os.path.join(path, "pid")) as owner:
                pid = int(owner.read())
        except (OSError, ValueError):
            continue  # being made, or not ours
        if not alive(pid):
            shutil.rmtree(path, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print("usage: own_temp_folder.py COMMAND [ARGUMENT...]", file=sys.stderr)
        return 2
    remove_folders_of_killed_runs()
    root = tempfile.mkdtemp(prefix=PREFIX)
    try:
        with open(os.path.join(root, "pid"), "w") as owner:
            owner.write(str(os.getpid()))
        temp = os.path.join(root, "tmp")
        runtime = os.path.join(root, "run")
        os.mkdir(temp, 0o700)
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, TMPDIR=temp, XDG_RUNTIME_DIR=runtime)
        test = subprocess.Popen(sys.argv[1:], env=env)
        # ctest's time-out and Ctrl+C reach the test, and this still cleans up after it.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, lambda n, _: test.send_signal(n))
        code = test.wait()
        left = sorted(os.path.relpath(os.path.join(folder, name), temp)
                      for folder, folders, files in os.walk(temp) for name in folders + files)
        if left:
            print(f"own_temp_folder: the test left in its temporary folder: {', '.join(left)}", file=sys.stderr)
            if code == 0:
                code = 1
        return code if code >= 0 else 128 - code
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
