"""A screen reader's view of kestov-log for access_test.py: a client of the
accessibility bus through libatspi, run as a process of its own so that a
test can start it before or after the program. It runs libatspi's own main
loop (Atspi.event_main), as Orca does, so its answers come through
libatspi's cache as a screen reader's would.

Reads one command a line on standard input, answers one JSON line:
  tree         the program's application and all below it: role, name,
               states, screen extents, actions (null: no program on the bus)
  listen       records from now on every object:, window: and focus: event
  events       the events recorded since the last "events": type, the
               source's role and name, detail1, any_data when a string
  name I       the name of the frame's child I, asked now
  do I         runs action 0 of the frame's child I; its result
Ends at the end of its input.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PROGRAM = "kestov-log"  # the application's name on the bus
recorded = []


def program():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        if a is not None and a.get_name() == PROGRAM:
            return a
    return None


def frame_child(i):
    return program().get_child_at_index(0).get_child_at_index(i)


def describe(o):
    e = o.get_extents(Atspi.CoordType.SCREEN)
    n = o.get_n_actions() if Atspi.Accessible.get_action_iface(o) else 0
    return {"role": o.get_role_name(), "name": o.get_name(),
            "states": sorted(s.value_nick for s in o.get_state_set().get_states()),
            "extents": [e.x, e.y, e.width, e.height],
            "actions": [o.get_action_name(k) for k in range(n)],
            "children": [describe(o.get_child_at_index(k)) for k in range(o.get_child_count())]}


def onevent(ev):
    try:
        role, name = ev.source.get_role_name(), ev.source.get_name()
    except GLib.Error:
        return  # from a program that has ended since
    recorded.append({"type": ev.type, "role": role, "name": name, "detail1": ev.detail1,
                     "data": ev.any_data if isinstance(ev.any_data, str) else None})


listener = Atspi.EventListener.new(onevent)


def answer(line):
    word, _, arg = line.partition(" ")
    if word == "tree":
        p = program()
        return describe(p) if p else None
    if word == "listen":
        for t in ("object:", "window:", "focus:"):
            listener.register(t)
        return "listening"
    if word == "events":
        got = recorded[:]
        del recorded[:]
        return got
    if word == "name":
        o = frame_child(int(arg))
        o.get_state_set()  # as a screen reader always has them
        return o.get_name()
    if word == "do":
        return frame_child(int(arg)).do_action(0)
    raise ValueError("unknown command %r" % line)


def oninput(fd, cond):
    line = sys.stdin.readline()
    if not line:
        Atspi.event_quit()
        return False
    try:
        r = {"ok": answer(line.strip())}
    except Exception as e:  # the test reads the failure
        r = {"error": "%s: %s" % (type(e).__name__, e)}
    print(json.dumps(r), flush=True)
    return True


Atspi.init()
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, oninput)
print(json.dumps({"ok": "ready"}), flush=True)
Atspi.event_main()
