"""Closing a window of the client as a window manager's close button does."""
import ctypes
import ctypes.util


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class Closer:
    """A connection to the client's display, opened ahead so that a close asked
    for later leaves at once."""

    def __init__(self, client):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(client.env["DISPLAY"].encode())
        assert self.display
        self.protocols = x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.delete = x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)

    def close_request(self, wid):
        """Asks the window to close as a window manager's close button does."""
        event = ClientMessage(type=33, send_event=1, display=self.display, window=int(wid, 16), format=32,
                              message_type=self.protocols)
        event.data[0] = self.delete
        self.x11.XSendEvent(self.display, int(wid, 16), 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def close_request(client, wid):
    """Asks the window to close as a window manager's close button does."""
    closer = Closer(client)
    closer.close_request(wid)
    closer.close()
