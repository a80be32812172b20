#!/usr/bin/env python3
"""Runs the real program on an X server of its own, in a session bus of its own, and checks it as a
user would see it:
- started with no settings file, its window appears with the right title, and a close request sent
  as a window manager sends it writes both files;
- with a list loaded, the update times show whole in their column: the letters drawn there are as
  wide as the same time drawn in the wide title column;
- under the C locale, the Delete key brings the delete question, whose buttons speak Japanese
  (read through the accessibility bus), and Escape answers No;
- the grid is named and tells of the list's rows, the menu key opens its row menu, and once the
  window is enlarged the address column shows a whole address (cut at the first size), and the
  settings file remembers the size;
- after two unattended runs found a page changed, Ctrl+D in the window opens what changed, which the
  accessibility bus reads as text;
- a listener on the accessibility bus, as a screen reader listens, hears a check's progress as it
  goes, and no more than twice a second.
Needs Debian's python3 with python3-pyatspi, for the accessibility bus."""

import ctypes
import http.server
import os
import shutil
import subprocess
import sys
import threading
import time

import own_x_server
from smoke_checks import Failure, run_checks, x_tool

TITLE = "更新日時取得ﾌﾟﾛｸﾞﾗﾑ"
TIME = "20-Dec-2024 23:06:48"

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]



def windows_titled(title):
    """The windows on the screen with that title: mapped, as a window must be to take the focus (Qt
    names a window before it maps it)."""
    tree = x_tool("xwininfo", "-root", "-tree")
    for line in tree.splitlines():
        words = line.split()
        if not words or not words[0].startswith("0x"):
            continue
        name = x_tool("xprop", "-id", words[0], "_NET_WM_NAME")
        if f'"{title}"' in name and "IsViewable" in x_tool("xwininfo", "-id", words[0]):
            yield int(words[0], 16)


def wait_for(what, find, seconds=10.0):
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure(f"{what} did not appear within {seconds:.0f} s")
        time.sleep(0.1)


def request_close(window):
    display = x11.XOpenDisplay(None)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    x11.XSendEvent(display, window, False, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def press_key(window, *keysyms):
    """Gives `window` the keyboard focus (there is no window manager to do it) and types the keys. No
    wait between: the X server puts the window's FocusIn before the keys in what Qt reads, and Qt takes
    its events in that order."""
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    x11.XSetInputFocus(display, window, 2, 0)  # RevertToParent, CurrentTime
    x11.XSync(display, False)
    for keysym in keysyms:
        keycode = x11.XKeysymToKeycode(display, keysym)
        xtst.XTestFakeKeyEvent(display, keycode, True, 0)
        xtst.XTestFakeKeyEvent(display, keycode, False, 0)
    x11.XSync(display, False)
    x11.XCloseDisplay(display)


def once_drawn(measure, fault, seconds=10.0):
    """What `measure` reads off the screen once `fault` finds nothing wrong with it (None): nothing on
    the display tells when Qt has drawn, so a reading is taken again until it holds, or time is up."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = measure()
            wrong = fault(found)
        except Failure as e:  # a cell still blank
            found, wrong = None, str(e)
        if wrong is None:
            return found
        if time.monotonic() > deadline:
            raise Failure(wrong)
        time.sleep(0.1)


def press_chord(window, modifier, keysym):
    """As press_key, with `modifier` (a keysym) held down, the focus first as there."""
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    x11.XSetInputFocus(display, window, 2, 0)  # RevertToParent, CurrentTime
    x11.XSync(display, False)
    held, key = x11.XKeysymToKeycode(display, modifier), x11.XKeysymToKeycode(display, keysym)
    for code, down in ((held, True), (key, True), (key, False), (held, False)):
        xtst.XTestFakeKeyEvent(display, code, down, 0)
    x11.XSync(display, False)
    x11.XCloseDisplay(display)


def screen_pixels(x, y, width, height):
    """Gray levels of a part of the screen, as rows."""
    display = x11.XOpenDisplay(None)
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, width, height, 0xFFFFFFFF, 2)
    if not image:
        raise Failure("could not read the screen")
    info = image.contents
    data = ctypes.string_at(info.data, info.bytes_per_line * info.height)
    x11.XCloseDisplay(display)
    step = info.bits_per_pixel // 8
    return [[(data[r * info.bytes_per_line + c * step] + data[r * info.bytes_per_line + c * step + 1] +
              data[r * info.bytes_per_line + c * step + 2]) // 3 for c in range(width)] for r in range(height)]


def ink_span(extents):
    """First and last columns of a cell (inside its grid lines) holding letters, on screen."""
    x, y, width, height = extents
    rows = screen_pixels(x, y, width, height)
    background = rows[1][1]
    columns = [c for c in range(1, width - 1) if any(abs(rows[r][c] - background) > 80 for r in range(1, height - 1))]
    if not columns:
        raise Failure(f"no letters in the cell at {extents}")
    return columns[0], columns[-1]


def accessible_app(pyatspi):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "koushin":
            return app
    return None


def descendants(node, role, depth=8):
    if node is None:
        return
    if node.getRoleName() == role:
        yield node
    if depth > 0:
        for i in range(node.childCount):
            yield from descendants(node.getChildAtIndex(i), role, depth - 1)


def install(folder, program, settings=None, listing=None):
    path = os.path.join(folder, "koushin")
    shutil.copy(program, path)
    if settings is not None:
        open(os.path.join(folder, "koushin.ini"), "wb").write(settings)
        open(os.path.join(folder, "url.dat"), "wb").write(listing)
    return path


def start(path, extra_env):
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
    env.update(extra_env)
    process = subprocess.Popen([path], env=env, stderr=subprocess.PIPE)
    try:
        window = wait_for("the main window", lambda: list(windows_titled(TITLE)) or process.poll() is not None)
    except Failure:
        process.kill()
        raise
    if window is True:
        raise Failure(f"the program ended at once: {process.communicate(timeout=10)[1]!r}")
    return process, window


def close(process, windows):
    for window in windows:
        request_close(window)
    try:
        return process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("the program did not end after the close request")


def first_start_writes_both_files(program, folder):
    process, windows = start(install(folder, program), {})
    code = close(process, windows)
    ini = open(os.path.join(folder, "koushin.ini"), "rb").read()
    listing = open(os.path.join(folder, "url.dat"), "rb").read()
    if code != 0 or ini != b"[Main]\r\nPATH=\r\nCHECKED=0\r\n" or listing != b"":
        stderr = process.stderr.read().decode(errors="replace")[-4000:]
        raise Failure(f"exit {code}, koushin.ini {ini!r}, url.dat {listing!r}\n{stderr}")


def times_whole_and_question_japanese(program, folder):
    import pyatspi

    listing = (f"A,21-Dec-2024 15:36:51,http://127.0.0.1:9/a,http://127.0.0.1:9/a\r\n"
               f"B,{TIME},http://127.0.0.1:9/b,http://127.0.0.1:9/b\r\n"
               f"{TIME},,http://127.0.0.1:9/c,http://127.0.0.1:9/c\r\n").encode()
    path = install(folder, program, b"[Main]\r\nPATH=\r\nCHECKED=0\r\n", listing)
    process, windows = start(path, {"LANG": "C", "LC_ALL": "C", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
    try:
        app = wait_for("the program on the accessibility bus", lambda: accessible_app(pyatspi))
        table = wait_for("the grid", lambda: next(descendants(app, "table"), None)).queryTable()

        def extents(row, column):
            box = table.getAccessibleAt(row, column).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return box.x, box.y, box.width, box.height

        def time_and_title():
            updated, title = extents(1, 2), extents(2, 1)
            return updated, ink_span(updated), ink_span(title)

        def time_cut(found):
            updated, (first, last), (title_first, title_last) = found
            if abs((last - first) - (title_last - title_first)) > 1 or last >= updated[2] - 2:
                return (f"the time is cut off in its column: letters at {first}..{last} of {updated[2]} px, "
                        f"{title_last - title_first + 1} px wide when whole")
            return None

        updated, (first, last), (title_first, title_last) = once_drawn(time_and_title, time_cut)
        print(f"time column {updated[2]} px; the time's letters {last - first + 1} px there, "
              f"{title_last - title_first + 1} px in the title column")

        press_key(windows[0], 0xFFFF)  # Delete: the question for row 1
        dialog = wait_for("the delete question", lambda: next(
            (d for role in ("dialog", "alert") for d in descendants(app, role, 2) if d.name == "確認"), None))
        buttons = sorted(b.name for b in descendants(dialog, "push button"))
        print(f"question buttons: {buttons}")
        if not any("はい" in b for b in buttons) or not any("いいえ" in b for b in buttons):
            raise Failure(f"the question's buttons are not Japanese: {buttons}")
        question = wait_for("the question's window", lambda: list(windows_titled("確認")))
        press_key(question[0], 0xFF1B)  # Escape: No
        wait_for("the question to close", lambda: not list(windows_titled("確認")))
    except BaseException:
        process.kill()
        process.wait()
        raise
    code = close(process, windows)
    if code != 0:
        raise Failure(f"exit {code}: {process.stderr.read().decode(errors='replace')[-4000:]}")
    if open(os.path.join(folder, "url.dat"), "rb").read() != listing:
        raise Failure("the list changed although the question was answered No")


def place_window(window, x, y, width, height):
    """Moves and resizes a top-level window as a window manager would (there is none here)."""
    display = x11.XOpenDisplay(None)
    x11.XMoveResizeWindow(display, window, x, y, width, height)
    x11.XSync(display, False)
    x11.XCloseDisplay(display)


def shown_popups():
    """The windows on the screen that no window manager would frame: menus and tips."""
    tree = x_tool("xwininfo", "-root", "-children")
    popups = set()
    for line in tree.splitlines():
        words = line.split()
        if not words or not words[0].startswith("0x"):
            continue
        info = x_tool("xwininfo", "-id", words[0])
        if "IsViewable" in info and "Override Redirect State: yes" in info:
            popups.add(int(words[0], 16))
    return popups


def visible_part(cell, area):
    """The part of a cell's extents that lies inside `area` (the table's), as extents."""
    left, top = max(cell[0], area[0]), max(cell[1], area[1])
    right = min(cell[0] + cell[2], area[0] + area[2])
    bottom = min(cell[1] + cell[3], area[1] + area[3])
    return left, top, max(right - left, 0), max(bottom - top, 0)


def enlarged_window_shows_whole_addresses(program, folder):
    import pyatspi

    address = "http://127.0.0.1:9/diary/2024/12/index.html"
    # Row 1 is highlighted: the address and the same text as a title in the rows below it.
    listing = ("A,,http://127.0.0.1:9/a,http://127.0.0.1:9/a\r\n"
               f"B,,{address},{address}\r\n"
               f"{address},,http://127.0.0.1:9/c,http://127.0.0.1:9/c\r\n").encode()
    settings = b"[Main]\r\nPATH=\r\nCHECKED=0\r\n"
    path = install(folder, program, settings, listing)
    process, windows = start(path, {"LANG": "C", "LC_ALL": "C", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
    try:
        app = wait_for("the program on the accessibility bus", lambda: accessible_app(pyatspi))
        grid = wait_for("the grid", lambda: next(descendants(app, "table"), None))
        table = grid.queryTable()
        print(f"grid {grid.name!r}: {table.nRows} rows, {table.nColumns} columns")
        if grid.name != "ﾍﾟｰｼﾞ一覧" or not 2 < table.nRows < 40:
            raise Failure(f"the grid is {grid.name!r} with {table.nRows} rows")

        def extents(node):
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return box.x, box.y, box.width, box.height

        def address_ink():
            """Width of the address's letters as the grid shows them, and the width when whole."""
            shown = visible_part(extents(table.getAccessibleAt(1, 3)), extents(grid))
            first, last = ink_span(shown)
            whole_first, whole_last = ink_span(extents(table.getAccessibleAt(2, 1)))
            return last - first + 1, whole_last - whole_first + 1

        cut, whole = once_drawn(address_ink, lambda found: None if found[0] < found[1] - 2 else
                                "the address shows whole at the first size: the check below proves nothing")
        print(f"at the first size: {cut} of {whole} px of the address shown")

        before = shown_popups()
        press_key(windows[0], 0xFF67)  # the menu key: the grid's row menu
        menu = wait_for("the row menu", lambda: shown_popups() - before)
        print(f"the menu key opened a menu: {sorted(hex(w) for w in menu)}")
        press_key(windows[0], 0xFF1B)  # Escape
        wait_for("the row menu to close", lambda: not (shown_popups() & menu))

        # As wide as a maximised window on a 1280-pixel screen: the address columns share what the
        # other columns leave, and at 1000 pixels little is left (the address column is then cut).
        width = extents(grid)[2]
        place_window(windows[0], 0, 0, 1280, 700)
        wait_for("the grid to widen", lambda: extents(grid)[2] > width + 300)
        shown, whole = once_drawn(address_ink, lambda found: None if abs(found[0] - found[1]) <= 1 else
                                  f"the address is still cut: {found[0]} of {found[1]} px")
        print(f"enlarged: {shown} of {whole} px of the address shown")
    except BaseException:
        process.kill()
        process.wait()
        raise
    code = close(process, windows)
    ini = open(os.path.join(folder, "koushin.ini"), "rb").read()
    if code != 0 or b"[Window]\r\n" not in ini or b"\r\nWidth=1280\r\n" not in ini:
        raise Failure(f"exit {code}, koushin.ini {ini!r}")


class ShopPage(http.server.BaseHTTPRequestHandler):
    """A page whose price is whatever the test set last, on loopback."""
    price = "298"

    def do_GET(self):
        body = f"<html><body><h1>特価</h1><p>本日の特価 ｺｰﾋｰ {ShopPage.price}円</p></body></html>".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def named(node, name, depth=12):
    if node is None:
        return
    if node.name == name:
        yield node
    if depth > 0:
        for i in range(node.childCount):
            yield from named(node.getChildAtIndex(i), name, depth - 1)


def changes_after_unattended_runs_are_read_as_text(program, folder):
    import pyatspi

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ShopPage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        address = f"http://127.0.0.1:{server.server_address[1]}/shop"
        path = install(folder, program, b"[Main]\r\nPATH=\r\nCHECKED=0\r\n", f"Shop,,{address},{address}\r\n".encode())
        env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        for price in ("298", "398"):
            ShopPage.price = price
            run = subprocess.run([path, "/s"], env=env, capture_output=True, timeout=60)
            if run.returncode != 0:
                raise Failure(f"/s: exit {run.returncode}: {run.stderr.decode(errors='replace')[-2000:]}")
        process, windows = start(path, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        try:
            app = wait_for("the program on the accessibility bus", lambda: accessible_app(pyatspi))
            press_chord(windows[0], 0xFFE3, ord("d"))  # Ctrl+D
            view = wait_for("the changes", lambda: list(windows_titled("変更点 - Shop")))
            changes = wait_for("the changes on the accessibility bus", lambda: next(named(app, "変更点"), None))
            text = changes.queryText().getText(0, -1)
            print(f"the changes read as: {text!r}")
            for line in ("変更前：本日の特価 ｺｰﾋｰ 298円", "変更後：本日の特価 ｺｰﾋｰ 398円"):
                if line not in text:
                    raise Failure(f"{line!r} is not in what the changes read as: {text!r}")
            press_key(view[0], 0xFF1B)  # Escape
            wait_for("the changes to close", lambda: not list(windows_titled("変更点 - Shop")))
        except BaseException:
            process.kill()
            process.wait()
            raise
        code = close(process, windows)
        if code != 0:
            raise Failure(f"exit {code}: {process.stderr.read().decode(errors='replace')[-4000:]}")
    finally:
        server.shutdown()
        server.server_close()


class SlowPage(http.server.BaseHTTPRequestHandler):
    """Pages that answer after 60 ms each, one after another on the one connection the check keeps."""
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        time.sleep(0.06)
        body = b"<html><body><p>page</p></body></html>"
        self.send_response(200)
        self.send_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def progress_is_heard_on_the_accessibility_bus(program, folder):
    """An Orca-style listener hears a check's progress: the progress bar's value and the status bar's
    name part-way through, and no more than twice a second."""
    import pyatspi
    from gi.repository import GLib

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SlowPage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    pages = 30
    try:
        address = f"http://127.0.0.1:{server.server_address[1]}"
        listing = "".join(f"P{n},old,{address}/{n},{address}/{n}\r\n" for n in range(1, pages + 1)).encode()
        path = install(folder, program, b"[Main]\r\nPATH=\r\nCHECKED=0\r\n", listing)
        heard = []

        def listen(event):
            try:
                role = event.source.getRoleName()
                if event.type.endswith("accessible-value"):
                    said = event.source.queryValue().currentValue
                else:
                    said = event.source.name
            except Exception:  # the object went away before it was asked
                return
            heard.append((time.monotonic(), role, event.type, said))

        pyatspi.Registry.registerEventListener(listen, "object:property-change:accessible-value",
                                               "object:property-change:accessible-name")
        context = GLib.MainContext.default()

        def pump(seconds):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                context.iteration(False)
                time.sleep(0.005)

        process, windows = start(path, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        try:
            wait_for("the program on the accessibility bus", lambda: accessible_app(pyatspi))
            pump(1.0)
            heard.clear()
            started = time.monotonic()
            press_key(windows[0], 0xFFC2)  # F5
            deadline = started + 60
            while time.monotonic() < deadline and not any(
                    role == "status bar" and str(said).startswith("最終確認") for _, role, _, said in heard):
                pump(0.05)
            took = time.monotonic() - started
            # The box that says the check is done, which a close would wait for.
            box = wait_for("the check's box", lambda: [w for w in windows_titled(TITLE) if w not in windows])
            press_key(box[0], 0xFF0D)  # Return
            wait_for("the box to close", lambda: not [w for w in windows_titled(TITLE) if w not in windows])
            pyatspi.Registry.deregisterEventListener(listen, "object:property-change:accessible-value",
                                                     "object:property-change:accessible-name")
        except BaseException:
            process.kill()
            process.wait()
            raise
        code = close(process, windows)
        if code != 0:
            raise Failure(f"exit {code}: {process.stderr.read().decode(errors='replace')[-4000:]}")
    finally:
        server.shutdown()
        server.server_close()
    values = [said for _, role, kind, said in heard if role == "progress bar" and kind.endswith("value")]
    names = [said for _, role, kind, said in heard if role == "status bar" and kind.endswith("name")]
    labels = [said for _, role, kind, said in heard if role == "label" and kind.endswith("name")]
    print(f"a check of {took:.1f} s: {len(values)} values {values}, {len(names)} status bar names, "
          f"{len(labels)} label names")
    if not any(str(n).startswith("最終確認") for n in names):
        raise Failure(f"the check's end was not heard within 60 s: {names}")
    if not any(0 < v < pages for v in values):
        raise Failure(f"no progress bar value part-way through: {values}")
    if not any(n.startswith("取得中 ") and n not in (f"取得中 0 / {pages} 件", f"取得中 {pages} / {pages} 件")
               for n in names):
        raise Failure(f"the status bar's name never told the count part-way: {names}")
    # The progress alone: the start clears the status line, the end says how the check went.
    counts = [n for n in names if n.startswith("取得中 ")]
    counted = [n for n in labels if n.startswith("取得中 ")]
    most = int(took * 2) + 2
    for what, said in (("progress bar values", values), ("status bar names", counts), ("status line texts", counted)):
        if len(said) > most:
            raise Failure(f"{len(said)} {what} in {took:.1f} s, more than twice a second: {said}")


def main():
    if os.environ.get("KOUSHIN_SMOKE_SESSION"):
        checks = [first_start_writes_both_files, times_whole_and_question_japanese,
                  enlarged_window_shows_whole_addresses, changes_after_unattended_runs_are_read_as_text,
                  progress_is_heard_on_the_accessibility_bus]
        sys.exit(1 if run_checks(checks, sys.argv[1], "koushin-smoke-") else 0)
    sys.exit(own_x_server.run_in_session(__file__, sys.argv[1], KOUSHIN_SMOKE_SESSION="1"))


if __name__ == "__main__":
    main()
