"""The window as a screen reader finds it on Linux: the real kestov-log in its
own Xvfb, on a private session bus (run under dbus-run-session) with the
accessibility bus started as a desktop session starts it, read by a client
of that bus through libatspi (atspi_client.py) started before or after the
program; and the program without any bus, or without the accessibility
service, where nothing may change. The window is driven as window_test.py
drives it, with its helpers.
"""

import json
import os
import select
import subprocess
import sys
import tempfile
import unittest

import window_test as wt
from gi.repository import Gio, GLib

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "atspi_client.py")
DONE = "Thank you processed %d Lines."
# The frame's children, in the order the program makes them: their captions.
CAPTIONS = ["Start", "Exit", "Count", "Google Review", wt.FACT]
PATHS = [".fr_buttons." + b for b in ("btn_open", "btn_save", "btn_cnt", "btn_greview",
                                      "btn2_txt")]
COUNT = 2
BUTTON_STATES = ["enabled", "focusable", "sensitive", "showing", "visible"]
# At most this many events may reach a screen reader from a pass, its
# completion included, however many lines it has.
PASS_EVENTS = 5

def session_has(name):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    r = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameHasOwner", GLib.Variant("(s)", (name,)), None,
                      Gio.DBusCallFlags.NONE, -1, None)
    return r.unpack()[0]


def setUpModule():
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        raise AssertionError("run under dbus-run-session: no session bus")
    if "DISPLAY" in os.environ:
        raise AssertionError("the session bus must not know a display: the accessibility bus"
                             " would name itself on it, where the tests without it run")
    wt.setUpModule()
    # The session bus starts the accessibility bus when first asked for it,
    # as in a desktop session (at-spi2-core's service file).
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                  Gio.DBusCallFlags.NONE, -1, None)
    wt.poll("the accessibility bus", lambda: session_has("org.a11y.Bus"))


def tearDownModule():
    wt.tearDownModule()


class client:
    """One run of atspi_client.py: a screen reader's view of the bus."""

    def __init__(self, test, env=None):
        self.proc = subprocess.Popen([sys.executable, CLIENT], env=env or wt.xenv(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.close)
        self.read("starting")

    def read(self, what):
        if not select.select([self.proc.stdout], [], [], wt.ANSWER)[0]:
            raise AssertionError("the client did not answer %r within %g s" % (what, wt.ANSWER))
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the client ended on %r" % what)
        r = json.loads(line)
        if "error" in r:
            raise AssertionError("the client, asked %r: %s" % (what, r["error"]))
        return r["ok"]

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.read(line)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(wt.END)
            self.proc.stdout.close()

    def gather(self, events, fn):
        """Adds to events what comes until fn(events) is true."""
        def check():
            events.extend(self.ask("events"))
            return fn(events)
        wt.poll("the events %s" % fn.__doc__, check)
        return events


def focused(events):
    """of a focus coming"""
    return [e["name"] for e in events
            if e["type"] == "object:state-changed:focused" and e["detail1"] == 1]


def tab(a, key, path):
    """Presses key in the window and waits until the toolkit's focus is on path."""
    wt.run("xdotool", "key", key)
    a.poll("the focus on " + path, lambda: a.send("focus") == path)


class access(unittest.TestCase):

    def test_the_tree_as_a_screen_reader_reads_it(self):
        a = wt.app(self)
        c = client(self)
        tree = c.ask("tree")
        self.assertEqual((tree["role"], tree["name"]), ("application", "kestov-log"))
        frame = tree["children"][0]
        self.assertEqual([(n["role"], n["name"]) for n in tree["children"]],
                         [("frame", wt.TITLE), ("notification", "")])
        self.assertEqual(frame["extents"], [int(v) for v in a.send(
            "list [winfo rootx .] [winfo rooty .] [winfo width .] [winfo height .]").split()])
        self.assertIn("active", frame["states"])
        buttons = frame["children"]
        self.assertEqual([b["name"] for b in buttons], CAPTIONS)
        for b, p in zip(buttons, PATHS):
            self.assertEqual(b["role"], "push button", p)
            want = BUTTON_STATES + (["transient"] if p == PATHS[COUNT] else [])
            self.assertEqual(b["states"], sorted(want), p)
            self.assertEqual(b["actions"], ["click"], p)
            self.assertEqual(b["extents"], [int(v) for v in a.send(
                "list [winfo rootx {0}] [winfo rooty {0}] [winfo width {0}] [winfo height {0}]"
                .format(p)).split()], p)
            self.assertEqual(b["children"], [], p)
        # The notification is not shown before a pass has ended.
        self.assertEqual(tree["children"][1]["states"], ["transient"])

    def test_one_focus_event_per_tab_on_the_focused_button(self):
        a = wt.app(self)
        c = client(self)  # a screen reader started after the program
        c.ask("listen")
        wt.run("xdotool", "windowfocus", "--sync", str(a.win))
        events = []
        # Tab through all five and round to the first, then back twice.
        steps = [("Tab", i % 5) for i in range(6)] + [("shift+Tab", 4), ("shift+Tab", 3)]
        for n, (key, i) in enumerate(steps):
            tab(a, key, PATHS[i])
            c.gather(events, lambda ev: len(focused(ev)) > n)
            tree = c.ask("tree")["children"][0]["children"]
            self.assertEqual([b["name"] for b in tree if "focused" in b["states"]],
                             [CAPTIONS[i]], "after %s to %s" % (key, PATHS[i]))
        # The next focus event, once it has come, is after all the steps' own.
        tab(a, "Tab", PATHS[4])
        c.gather(events, lambda ev: len(focused(ev)) > len(steps))
        self.assertEqual(focused(events)[:len(steps)], [CAPTIONS[i] for _, i in steps])

    def test_a_pass_sends_its_end_once_and_nothing_a_line(self):
        a = wt.app(self)
        c = client(self)
        c.ask("listen")
        data = wt.rtf_log(30000)
        log = a.write("Test.rtf", data)
        _, n = wt.kept(data)
        wt.run("xdotool", "windowfocus", "--sync", str(a.win))
        for i in range(COUNT + 1):
            tab(a, "Tab", PATHS[i])
        events = c.gather([], lambda ev: focused(ev)[-1:] == ["Count"])
        del events[:]
        # Start by the pointer, which leaves the toolkit's focus on Count:
        # the dialog takes the focus, which comes back to Count after it.
        a.start(log)
        self.assertEqual(a.done(), DONE % n)
        done = c.gather(events, lambda ev: any(e["type"] == "object:state-changed:showing"
                                               for e in ev))
        back = [i for i, e in enumerate(done) if e["type"] == "object:state-changed:focused"
                and e["detail1"] == 1]
        self.assertEqual([done[i]["name"] for i in back], ["Count"], done)
        self.assertTrue(any(e["type"] == "object:state-changed:active" and e["detail1"] == 1
                            and e["role"] == "frame" for e in done[:back[0]]),
                        "the frame was not activated when the window got the focus back")
        during = done[back[0] + 1:]
        self.assertLessEqual(len(during), PASS_EVENTS, during)
        ends = [e for e in during if e["type"] == "object:state-changed:showing"]
        self.assertEqual([(e["role"], e["name"], e["detail1"]) for e in ends],
                         [("notification", DONE % n, 1)])
        self.assertFalse([e for e in done if "accessible-name" in e["type"]])
        # Nothing more comes: the next focus event is the next after the end.
        tab(a, "Tab", PATHS[COUNT + 1])
        after = c.gather([], lambda ev: focused(ev))
        self.assertEqual([e["type"] for e in after if e["type"] != "object:state-changed:focused"],
                         [], after)
        self.assertEqual(c.ask("name %d" % COUNT), DONE % n)

    def test_count_is_named_by_its_caption_when_asked(self):
        a = wt.app(self)
        c = client(self)
        self.assertEqual(c.ask("name %d" % COUNT), "Count")
        log = wt.held(self, a.dir, "big.rtf")
        a.start(log.path)
        a.running()
        first = int(c.ask("name %d" % COUNT))
        a.running(past=first + 2000)
        self.assertGreater(int(c.ask("name %d" % COUNT)), first + 2000)
        log.end()
        done = a.done()
        self.assertEqual(c.ask("name %d" % COUNT), done)

    def test_click_does_what_the_space_bar_does(self):
        a = wt.app(self)
        c = client(self)
        # Google Review opens the review page; Start its dialog, a loop of
        # its own inside the action, which the call does not wait for and
        # in which the bus is served.
        self.assertTrue(c.ask("do 3"))
        a.poll("the review page", lambda: os.path.exists(a.opened))
        with open(a.opened) as f:
            self.assertEqual(f.read(), wt.REVIEW_URL + "\n")
        self.assertTrue(c.ask("do 0"))
        dlg = a.poll("the Open dialog", lambda: wt.windows("Open") and wt.windows("Open")[0])
        self.assertEqual(c.ask("name 1"), "Exit")
        a.poll("the focus in the Open dialog's name field", lambda: a.send("namefield") == "1")
        data = wt.rtf_log(50)
        wt.type_text(dlg, a.write("Test.rtf", data))
        self.assertEqual(a.done(), DONE % wt.kept(data)[1])
        self.assertTrue(c.ask("do 1"))
        self.assertEqual(a.wait(), 0)
        self.assertEqual(a.stderr(), "")

    def test_a_screen_reader_started_before_the_program(self):
        c = client(self)
        c.ask("listen")
        a = wt.app(self)
        self.assertEqual(c.ask("tree")["name"], "kestov-log")
        wt.run("xdotool", "windowfocus", "--sync", str(a.win))
        tab(a, "Tab", PATHS[0])
        self.assertEqual(focused(c.gather([], focused)), ["Start"])


class nobus(unittest.TestCase):
    """Without the accessibility bus the program is as it was: it says
    nothing, waits for nothing, and its window works."""

    def run_without(self, **env):
        """A pass and Exit with env in the environment, on a display of
        its own, without the accessibility bus's address and with a folder
        of its own for runtime files, which stays empty."""
        saved = dict(os.environ)
        c = client(self, env=wt.xenv())  # on the accessibility bus the others use
        with wt.own_display(self):
            try:
                for k in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
                    os.environ.pop(k, None)
                run = tempfile.mkdtemp(prefix="kestov-run-")
                self.addCleanup(os.rmdir, run)
                os.environ.update(env, XDG_RUNTIME_DIR=run)
                a = wt.app(self)
            finally:
                os.environ.clear()
                os.environ.update(saved)
            self.assertIsNone(c.ask("tree"))
            data = wt.rtf_log(200)
            a.start(a.write("Test.rtf", data))
            self.assertEqual(a.done(), DONE % wt.kept(data)[1])
            wt.click(a.btn["save"])
            self.assertEqual(a.wait(), 0)
            self.assertEqual(a.stderr(), "")
            self.assertEqual(os.listdir(run), [])

    def test_no_session_bus(self):
        self.run_without()

    def test_a_session_bus_without_the_accessibility_service(self):
        conf = os.path.join(tempfile.mkdtemp(prefix="kestov-bus-"), "session.conf")
        self.addCleanup(lambda: (os.unlink(conf), os.rmdir(os.path.dirname(conf))))
        with open(conf, "w") as f:
            f.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                    "<auth>EXTERNAL</auth><policy context='default'>"
                    "<allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/>"
                    "<allow own='*'/></policy></busconfig>")
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork",
                                "--print-address"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (bus.terminate(), bus.wait(), bus.stdout.close()))
        address = bus.stdout.readline().strip()
        self.run_without(DBUS_SESSION_BUS_ADDRESS=address)


if __name__ == "__main__":
    unittest.main()
