#!/usr/bin/env python3
"""The list's drag, paste, undo and sort through the real program on an X server of its own, driven
as a user drives it (the X test extension's pointer and keys), in a session bus of its own:
- links dragged in by another program speaking X's drag protocol with the forms the browsers send
  (xdnd_source.py) are offered in the import's preview and added, titles and all, once it is confirmed; Ctrl+Z
  takes them out of url.dat again, Ctrl+Shift+Z puts them back;
- addresses another program holds on the clipboard are added with Ctrl+V on the grid, through the same
  preview;
- a click on a caption sorts the grid (read through the accessibility bus) while url.dat keeps its
  order; a double click there opens the selected page and sorts nothing; the sort is in [Window]
  after the close.
Needs Debian's python3 with python3-pyatspi, for the accessibility bus."""

import ctypes
import os
import subprocess
import sys
import time

import own_x_server
import xdnd_source
from smoke_checks import Failure, run_checks
from xvfb_smoke import (TITLE, accessible_app, close, descendants, install, press_key, start, wait_for,
                        windows_titled, x11)

SETTINGS = b"[Main]\r\nPATH=\r\nCHECKED=0\r\n"
LISTING = (b"Cherry,,http://127.0.0.1:9/c,http://127.0.0.1:9/c\r\n"
           b"apple,,http://127.0.0.1:9/a,http://127.0.0.1:9/a\r\n"
           b"Banana,,http://127.0.0.1:9/b,http://127.0.0.1:9/b\r\n")
DRAGGED = (b"A page,,https://a.example/,https://a.example/\r\n"
           b"B page,,https://b.example/,https://b.example/\r\n")
PASTED = (b"http://127.0.0.1:9/pasted,,http://127.0.0.1:9/pasted,http://127.0.0.1:9/pasted\r\n"
          b"C page,,https://d.example/,https://d.example/\r\n")

CONTROL, SHIFT, RETURN = 0xFFE3, 0xFFE1, 0xFF0D

xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def chord(window, keysyms):
    """The keys pressed in order and let go in reverse, the focus on `window` first."""
    display = x11.XOpenDisplay(None)
    x11.XSetInputFocus(display, window, 2, 0)
    x11.XSync(display, False)
    codes = [x11.XKeysymToKeycode(display, k) for k in keysyms]
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, True, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, False, 0)
    x11.XSync(display, False)
    x11.XCloseDisplay(display)


def pointer(*steps):
    """("move", x, y), ("press",), ("release",) or ("wait", seconds), one after another."""
    display = x11.XOpenDisplay(None)
    for step in steps:
        if step[0] == "move":
            xtst.XTestFakeMotionEvent(display, -1, step[1], step[2], 0)
        elif step[0] == "wait":
            x11.XSync(display, False)
            time.sleep(step[1])
        else:
            xtst.XTestFakeButtonEvent(display, 1, step[0] == "press", 0)
        x11.XSync(display, False)
    x11.XCloseDisplay(display)


def geometry(window):
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, timeout=10).stdout
    value = {line.split(":")[0].strip(): line.split(":")[1].strip() for line in info.splitlines() if ":" in line}
    return (int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"]), int(value["Width"]),
            int(value["Height"]))


def list_file(folder):
    return open(os.path.join(folder, "url.dat"), "rb").read()


def wait_list(folder, expected, what):
    try:
        wait_for(what, lambda: list_file(folder) == expected)
    except Failure:
        raise Failure(f"{what}: url.dat is {list_file(folder)!r}")


def answer_question():
    """The preview before pages are added, confirmed with Enter (its default button, 追加)."""
    preview = wait_for("the preview before adding", lambda: list(windows_titled("ﾎｰﾑﾍﾟｰｼﾞの取り込み")))
    press_key(preview[0], RETURN)
    wait_for("the preview to close", lambda: not list(windows_titled("ﾎｰﾑﾍﾟｰｼﾞの取り込み")))


def source_env():
    return {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}


def stopped(process, windows):
    code = close(process, windows)
    if code != 0:
        raise Failure(f"exit {code}: {process.stderr.read().decode(errors='replace')[-4000:]}")


def dragged_links_are_added_and_undone(program, folder):
    process, windows = start(install(folder, program, SETTINGS, LISTING), {})
    try:
        x, y, width, height = geometry(windows[0])
        # Two links as Firefox and Chromium drag them on X: their own form in UTF-16 (which Qt's X
        # support does not hand over whole), the older form with the titles, and a uri-list.
        asked = xdnd_source.drag(windows[0], (x + width // 2, y + height // 2), {
            "text/x-moz-url": "https://a.example/\nA page\nhttps://b.example/\nB page".encode("utf-16-le"),
            "_NETSCAPE_URL": b"https://a.example/\nA page\nhttps://b.example/\nB page",
            "text/uri-list": b"https://a.example/\r\nhttps://b.example/\r\n",
        })
        if "_NETSCAPE_URL" not in asked:
            raise Failure(f"the window did not ask for the links' titles: it asked for {asked}")
        answer_question()
        wait_list(folder, LISTING + DRAGGED, "the dragged pages in url.dat")
        chord(windows[0], [CONTROL, ord("z")])
        wait_list(folder, LISTING, "url.dat after Ctrl+Z")
        chord(windows[0], [CONTROL, SHIFT, ord("z")])
        wait_list(folder, LISTING + DRAGGED, "url.dat after Ctrl+Shift+Z")
    except BaseException:
        process.kill()
        process.wait()
        raise
    stopped(process, windows)


def pasted_addresses_are_added(program, folder):
    process, windows = start(install(folder, program, SETTINGS, LISTING), {})
    holder = subprocess.Popen([os.environ["KOUSHIN_CLIPBOARD_HOLDER"]], env=source_env(),
                              stdout=subprocess.PIPE, text=True)
    try:
        if holder.stdout.readline().strip() != "ready":
            raise Failure("the clipboard's holder did not start")
        chord(windows[0], [CONTROL, ord("v")])
        answer_question()
        wait_list(folder, LISTING + PASTED, "the pasted pages in url.dat")
    except BaseException:
        process.kill()
        process.wait()
        raise
    finally:
        holder.kill()
        holder.wait()
    stopped(process, windows)


def a_caption_sorts_the_grid(program, folder):
    import pyatspi

    opened = os.path.join(folder, "opened")
    browser = os.path.join(folder, "browser")
    with open(browser, "w") as script:
        script.write(f"#!/bin/sh\necho \"$1\" >> '{opened}'\n")
    os.chmod(browser, 0o755)
    env = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "BROWSER": browser,
           "PATH": folder + os.pathsep + os.environ.get("PATH", "")}
    os.symlink(browser, os.path.join(folder, "xdg-open"))
    process, windows = start(install(folder, program, SETTINGS, LISTING), env)
    try:
        app = wait_for("the program on the accessibility bus", lambda: accessible_app(pyatspi))
        table = wait_for("the grid", lambda: next(descendants(app, "table"), None)).queryTable()

        def titles():
            return [table.getAccessibleAt(r, 1).name for r in range(3)]

        def caption(column):
            box = table.getAccessibleAt(0, column).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return box.x + box.width // 2, box.y - 6

        wait_for("the list in the grid", lambda: titles() == ["Cherry", "apple", "Banana"])
        x, y = caption(1)
        pointer(("move", x, y), ("wait", 0.1), ("press",), ("release",))
        try:
            wait_for("the grid sorted by title", lambda: titles() == ["apple", "Banana", "Cherry"])
        except Failure:
            raise Failure(f"a click on the title's caption: the grid shows {titles()}")
        # A double click: the selected row's page (row 1, Cherry) opens, and the order stays.
        pointer(("wait", 1.0), ("press",), ("release",), ("wait", 0.05), ("press",), ("release",))
        wait_for("the page opened", lambda: os.path.exists(opened))
        time.sleep(0.5)
        if titles() != ["apple", "Banana", "Cherry"]:
            raise Failure(f"a double click on the caption sorted the grid: {titles()}")
        if open(opened).read().split() != ["http://127.0.0.1:9/c"]:
            raise Failure(f"the double click opened {open(opened).read()!r}")
    except BaseException:
        process.kill()
        process.wait()
        raise
    stopped(process, windows)
    ini = open(os.path.join(folder, "koushin.ini"), "rb").read()
    if b"SortColumn=1\r\n" not in ini or list_file(folder) != LISTING:
        raise Failure(f"after the close: koushin.ini {ini!r}, url.dat {list_file(folder)!r}")


def main():
    if os.environ.get("KOUSHIN_LIST_SESSION"):
        checks = [dragged_links_are_added_and_undone, pasted_addresses_are_added, a_caption_sorts_the_grid]
        sys.exit(1 if run_checks(checks, sys.argv[1], "koushin-list-") else 0)
    sys.exit(own_x_server.run_in_session(__file__, sys.argv[1], KOUSHIN_LIST_SESSION="1",
                                         KOUSHIN_CLIPBOARD_HOLDER=sys.argv[2]))


if __name__ == "__main__":
    main()
