"""Asks an X window to close as a window manager does: a WM_DELETE_WINDOW client message.

    close_window.py WINDOW_ID

The window's program decides what happens (it may ask first and stay open). Exit status 0 when the
message was sent, 2 when the window does not take it (WM_DELETE_WINDOW not in its WM_PROTOCOLS).
"""
import sys

from Xlib import X, display
from Xlib.protocol import event


def main():
    d = display.Display()
    window = d.create_resource_object("window", int(sys.argv[1], 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    taken = window.get_wm_protocols() or []
    if delete not in taken:
        return 2
    message = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    d.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main())
