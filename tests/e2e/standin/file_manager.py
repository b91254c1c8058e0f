#!/usr/bin/env python3
"""A stand-in file manager on the session bus: org.freedesktop.FileManager1 at
/org/freedesktop/FileManager1. ShowItems appends each URI it is given, one a line, to the file
named on the command line; ShowFolders and ShowItemProperties are refused."""

import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup_id" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup_id" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup_id" direction="in"/></method>
  </interface>
</node>
"""
NAME = "org.freedesktop.FileManager1"


def main():
    log_path = sys.argv[1]
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method != "ShowItems":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "not in this stand-in")
            return
        uris, _startup = params.unpack()
        with open(log_path, "a", encoding="utf-8") as log:
            for uri in uris:
                log.write(uri + "\n")
        invocation.return_value(None)

    def on_bus(connection, _name):
        connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)

    loop = GLib.MainLoop()
    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, None,
                     lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
