#!/usr/bin/env python3
"""Starts the real program on an X server (run under xvfb-run) with no settings file, checks that its
window appears with the right title, that a second copy in the same folder shows only a message and
ends, sends the window a close request as a window manager would, and checks that both files were
written."""

import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

TITLE = "更新日時取得ﾌﾟﾛｸﾞﾗﾑ"


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def windows_titled(title):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        words = line.split()
        if not words or not words[0].startswith("0x"):
            continue
        name = subprocess.run(["xprop", "-id", words[0], "_NET_WM_NAME"], capture_output=True,
                              text=True).stdout
        if f'"{title}"' in name:
            yield int(words[0], 16)


def request_close(window):
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    x.XSendEvent(display, window, False, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def second_copy_says_so_and_ends(program, env, first_windows, folder):
    """A second copy in the same folder shows only its message box, and ends when it is closed."""
    second = subprocess.Popen([program], env=env, stderr=subprocess.PIPE)
    box = []
    for _ in range(100):
        box = [w for w in windows_titled(TITLE) if w not in first_windows]
        if box or second.poll() is not None:
            break
        time.sleep(0.1)
    if not box:
        second.kill()
        sys.exit(f"FAIL: the second copy showed nothing; exit {second.poll()}, stderr: {second.communicate()[1]!r}")
    for window in box:
        request_close(window)
    try:
        code = second.wait(timeout=10)
    except subprocess.TimeoutExpired:
        second.kill()
        sys.exit("FAIL: the second copy did not end when its box was closed (a second window?)")
    if code != 0 or os.path.exists(os.path.join(folder, "koushin.ini")):
        sys.exit(f"FAIL: the second copy ended with {code} or saved files; stderr: {second.stderr.read()!r}")


def main():
    folder = tempfile.mkdtemp(prefix="koushin-smoke-")
    try:
        program = os.path.join(folder, "koushin")
        shutil.copy(sys.argv[1], program)
        env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        process = subprocess.Popen([program], env=env, stderr=subprocess.PIPE)
        found = []
        for _ in range(100):
            found = list(windows_titled(TITLE))
            if found or process.poll() is not None:
                break
            time.sleep(0.1)
        if not found:
            process.kill()
            sys.exit(f"FAIL: no window titled {TITLE}; stderr: {process.communicate()[1]!r}")
        second_copy_says_so_and_ends(program, env, set(found), folder)
        for window in found:
            request_close(window)
        try:
            code = process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            sys.exit("FAIL: the program did not end after the close request")
        ini = open(os.path.join(folder, "koushin.ini"), "rb").read()
        listing = open(os.path.join(folder, "url.dat"), "rb").read()
        if code != 0 or ini != b"[Main]\r\nPATH=\r\nCHECKED=0\r\n" or listing != b"":
            stderr = process.stderr.read().decode(errors="replace")[-4000:]
            sys.exit(f"FAIL: exit {code}, koushin.ini {ini!r}, url.dat {listing!r}\n{stderr}")
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
