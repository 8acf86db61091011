"""A window at x, y that offers the addresses after them as a drag of files.

Stands in for a file manager: drag from it onto another window. It prints
"ready" once shown and ends when the drag is over.
Usage: drag-source.py X Y URI...
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
window = Gtk.Window(title="drag source")
window.set_default_size(160, 120)
window.move(x, y)
label = Gtk.EventBox()
label.add(Gtk.Label(label="drag me"))
window.add(label)
label.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
label.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
label.connect("drag-end", lambda *_: Gtk.main_quit())
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
