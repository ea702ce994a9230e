#!/usr/bin/python3
"""A stand-in status-notifier watcher on the session bus: it takes the
launcher's item, writes its menu labels to OUT whenever asked, and clicks the
menu items named in the files CLICK appears as.
Usage: sni_watcher.py OUT COMMAND_FILE"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

OUT, COMMANDS = sys.argv[1], sys.argv[2]
XML = """<node><interface name='org.kde.StatusNotifierWatcher'>
<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
<property name='RegisteredStatusNotifierItems' type='as' access='read'/>
<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
<property name='ProtocolVersion' type='i' access='read'/>
<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
<signal name='StatusNotifierHostRegistered'/>
</interface></node>"""
items = []
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def write(line):
    with open(OUT, "a") as f:
        f.write(line + "\n")


def call(method, args, sender, path, iface, method_name, reply):
    return bus.call_sync(sender, path, iface, method_name, args, reply, Gio.DBusCallFlags.NONE, 5000, None)


def menu_of(sender, path):
    props = call(None, None, sender, path, "org.freedesktop.DBus.Properties", "GetAll",
                 None) if False else bus.call_sync(sender, path, "org.freedesktop.DBus.Properties", "GetAll",
                                                   GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                                                   GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 5000,
                                                   None).unpack()[0]
    return props


def layout(sender, menu):
    r = bus.call_sync(sender, menu, "com.canonical.dbusmenu", "GetLayout",
                      GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None).unpack()
    out = []
    for child in r[1][2]:
        cid, p, _ = child
        if p.get("visible", True) is False:
            continue
        label = p.get("label", "-" if p.get("type") == "separator" else "")
        if "toggle-state" in p:
            label += " [%s]" % ("x" if p["toggle-state"] == 1 else " ")
        out.append((cid, label))
    return out


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        obj = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        items.append((name, obj))
        props = menu_of(name, obj)
        write("registered %s title=%s" % (props.get("Id"), props.get("Title")))
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", ["%s%s" % i for i in items])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def poll():
    # Commands: "dump" writes the menu; "click LABEL" clicks the item with that label.
    if os.path.exists(COMMANDS) and items:
        with open(COMMANDS) as f:
            lines = [l.rstrip("\n") for l in f]
        os.remove(COMMANDS)
        name, obj = items[-1]
        menu = menu_of(name, obj)["Menu"]
        for line in lines:
            entries = layout(name, menu)
            if line == "dump":
                write("menu " + " | ".join(l for _, l in entries))
            elif line.startswith("click "):
                want = line[len("click "):]
                for cid, label in entries:
                    if label.split(" [")[0] == want:
                        bus.call_sync(name, menu, "com.canonical.dbusmenu", "Event",
                                      GLib.Variant("(isvu)", (cid, "clicked", GLib.Variant("i", 0), 0)),
                                      None, Gio.DBusCallFlags.NONE, 5000, None)
                        write("clicked " + want)
    return True


node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: write("watcher ready"), None)
GLib.timeout_add(100, poll)
GLib.MainLoop().run()
