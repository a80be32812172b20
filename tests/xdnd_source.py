"""A drag from another program as a browser makes it, through X's drag protocol (XDND 5): the source
owns XdndSelection, tells the window under the pointer of its types, moves over it, drops, and gives
the data asked for. The browsers' own link form, text/x-moz-url in UTF-16, travels as they send it."""

import ctypes
import time

from smoke_checks import Failure

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + \
    [ctypes.c_ulong] * 2
x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("request", SelectionRequest),
                ("notify", SelectionNotify), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31


def drag(target, at, forms, seconds=10.0):
    """Drags `forms` ({mime type: bytes}, at most three) onto the top-level window `target` at `at`
    (screen coordinates) and drops them there. Returns what was asked for, in order, once the target
    says it is finished; raises Failure when it refuses the drop or says nothing."""
    display = x11.XOpenDisplay(None)
    atom = lambda name: x11.XInternAtom(display, name.encode(), False)  # noqa: E731
    source = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    types = {atom(name): data for name, data in forms.items()}
    names = {atom(name): name for name in forms}
    x11.XSetSelectionOwner(display, atom("XdndSelection"), source, 0)
    asked = []

    def send(kind, *values):
        event = Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = target
        event.client.message_type = atom(kind)
        event.client.format = 32
        for i, value in enumerate(values):
            event.client.data[i] = value
        x11.XSendEvent(display, target, False, 0, ctypes.byref(event))
        x11.XFlush(display)

    def answer(request):
        data = types.get(request.target)
        reply = Event()
        reply.notify.type = SELECTION_NOTIFY
        reply.notify.requestor = request.requestor
        reply.notify.selection = request.selection
        reply.notify.target = request.target
        reply.notify.time = request.time
        reply.notify.property = 0
        if data is not None:
            asked.append(names[request.target])
            x11.XChangeProperty(display, request.requestor, request.property, request.target, 8, 0, data, len(data))
            reply.notify.property = request.property
        x11.XSendEvent(display, request.requestor, False, 0, ctypes.byref(reply))
        x11.XFlush(display)

    def wait(kind):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while x11.XPending(display):
                event = Event()
                x11.XNextEvent(display, ctypes.byref(event))
                if event.type == SELECTION_REQUEST:
                    answer(event.request)
                elif event.type == CLIENT_MESSAGE and event.client.message_type == atom(kind):
                    return event.client
            time.sleep(0.01)
        raise Failure(f"the window sent no {kind} within {seconds:.0f} s")

    try:
        position = (at[0] << 16) | at[1]
        send("XdndEnter", source, 5 << 24, *list(types)[:3])
        send("XdndPosition", source, 0, position, 0, atom("XdndActionCopy"))
        status = wait("XdndStatus")
        if not status.data[1] & 1:
            send("XdndLeave", source, 0)
            raise Failure("the window refused the drag")
        send("XdndDrop", source, 0, 0)
        wait("XdndFinished")
        return asked
    finally:
        x11.XDestroyWindow(display, source)
        x11.XCloseDisplay(display)
