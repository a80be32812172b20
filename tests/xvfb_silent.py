#!/usr/bin/env python3
"""Runs "koushin /s" on an X server of its own with DISPLAY set, as a desktop session hands it
to a timer: against a page that fails, it ends by itself, shows no window at all (no new top-level
window appears on the display while it runs) and says why on standard error. The same watch sees the
window of an ordinary start, so it would see one of "/s" too; and "/s" without a settings file opens
the window, as any other command line does."""

import os
import shutil
import socket
import subprocess
import sys
import time

import own_x_server
from smoke_checks import Failure, run_checks, x_tool

FAILURE = "を取得できません: 接続を拒否されました ("



def top_level_windows():
    tree = x_tool("xwininfo", "-root", "-children", check=True)
    return {line.split()[0] for line in tree.splitlines() if line.strip().startswith("0x")}


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def install(folder, program, settings=None, listing=b""):
    path = os.path.join(folder, "koushin")
    shutil.copy(program, path)
    if settings is not None:
        open(os.path.join(folder, "koushin.ini"), "wb").write(settings)
        open(os.path.join(folder, "url.dat"), "wb").write(listing)
    return path


def watch(arguments, seconds, until_a_window=False):
    """Runs the program, noting every top-level window that comes up meanwhile (stopping at the first
    with `until_a_window`). Returns the process, its new windows and whether it ended by itself within
    `seconds`."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    before = top_level_windows()
    process = subprocess.Popen(arguments, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = set()
    deadline = time.monotonic() + seconds
    while process.poll() is None and time.monotonic() < deadline:
        seen |= top_level_windows() - before
        if seen and until_a_window:
            break
        time.sleep(0.02)
    return process, seen, process.poll() is not None


def silent_run_shows_nothing_and_ends(program, folder):
    port = closed_port()
    path = install(folder, program, b"[Main]\r\nPATH=\r\nCHECKED=0\r\n",
                   f"A,,http://a.example/,http://127.0.0.1:{port}/\r\n".encode())
    process, windows, ended = watch([path, "/s"], 30)
    if not ended:
        process.kill()
        process.wait()
        raise Failure(f"/s did not end by itself; windows {sorted(windows)}")
    out, err = process.communicate(timeout=10)
    err = err.decode(errors="replace")
    if windows:
        raise Failure(f"/s made top-level windows {sorted(windows)}")
    if process.returncode != 1 or not err.startswith(f"1 行目「A」: http://127.0.0.1:{port}/ {FAILURE}") \
            or err.count("\n") != 1 or out:
        raise Failure(f"exit {process.returncode}, stdout {out!r}, stderr {err!r}")


def ordinary_start_is_seen(program, folder):
    process, windows, ended = watch([install(folder, program)], 20, until_a_window=True)
    process.kill()
    process.wait()
    if ended or not windows:
        raise Failure(f"the window of an ordinary start was not seen (ended {ended})")


def silent_switch_without_settings_opens_the_window(program, folder):
    process, windows, ended = watch([install(folder, program), "/s"], 20, until_a_window=True)
    process.kill()
    _, err = process.communicate(timeout=10)
    if ended or not windows:
        raise Failure(f"no window (ended {ended}, exit {process.returncode}, stderr {err!r})")


def main():
    try:
        x_server = own_x_server.start()
    except RuntimeError as failure:
        print(f"FAIL: {failure}")
        sys.exit(1)
    try:
        failed = run_checks(CHECKS, sys.argv[1], "koushin-silent-")
    finally:
        own_x_server.stop(x_server)
    sys.exit(1 if failed else 0)


CHECKS = [silent_run_shows_nothing_and_ends, ordinary_start_is_seen,
          silent_switch_without_settings_opens_the_window]


if __name__ == "__main__":
    main()
