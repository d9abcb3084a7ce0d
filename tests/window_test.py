"""Window tests: the real kestov-log in its own Xvfb, driven with real
pointer and key input through xdotool, as a user would.

The Count caption is read through Tk's own `send`, from a small wish that
the tests start beside the program; nothing in the program exists for the
tests' sake.
"""

import contextlib
import ctypes
import os
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import testhelp
from testhelp import start_xvfb

PROG = os.environ.get("KESTOV_LOG", "build/kestov-log")
SENDCLOSE = os.environ.get("SENDCLOSE", "build/tests/sendclose")
FIRSTMAP = os.environ.get("FIRSTMAP", "build/tests/firstmap")
STAYBROWSER = os.environ.get("STAYBROWSER", "build/tests/staybrowser")
PLAIN_FILTER = os.environ.get("PLAIN_FILTER", "build/tests/plain_filter")
# The build's own facts, which ctest passes (tests/CMakeLists.txt): the
# window's title, with the version, the contact address and the review page.
TITLE = os.environ["KESTOV_TITLE"]
EMAIL = os.environ["KESTOV_EMAIL"]
REVIEW_URL = os.environ["KESTOV_URL"]
HERE = os.path.dirname(os.path.abspath(__file__))

display = None
xvfb = None


def setUpModule():
    global display, xvfb
    xvfb, display = start_xvfb()
    # Give the letters the tests type beyond ASCII keys of their own before
    # any program starts, so that xdotool need not remap a key while a slow
    # program (under a sanitizer, say) may still read the old map: then a
    # letter can be lost. The server must not reset when its last client
    # goes (-noreset), or the map goes with it.
    free = [line.split()[1] for line in run("xmodmap", "-pke").stdout.splitlines()
            if line.split("=")[1].strip() == "" and int(line.split()[1]) > 8]
    for code, sym in zip(free, ["udiaeresis Udiaeresis"]):
        run("xmodmap", "-e", "keycode %s = %s" % (code, sym))
    if "udiaeresis" not in run("xmodmap", "-pke").stdout:
        raise AssertionError("the key map of the test display did not take the letters")


def tearDownModule():
    xvfb.terminate()
    xvfb.wait()


# The signals that end the program as Exit does.
ENDS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)


@contextlib.contextmanager
def dispositions(ignored=()):
    """Programs started inside begin with the ending signals at their
    default action, but those in ignored, whatever this process inherited
    (a runner started in the background ignores SIGINT)."""
    old = {s: signal.signal(s, signal.SIG_IGN if s in ignored else signal.SIG_DFL)
           for s in ENDS}
    try:
        yield
    finally:
        for s, h in old.items():
            signal.signal(s, h)


@contextlib.contextmanager
def own_display(test):
    """A display of the test's own, which it may kill: the helpers below
    use it inside. Yields the Xvfb's process."""
    global display
    x, name = start_xvfb()
    test.addCleanup(lambda: x.poll() is None and (x.kill(), x.wait()))
    shared, display = display, name
    try:
        yield x
    finally:
        display = shared


def xenv(**extra):
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.update(extra)
    return env


def run(*args, check=True):
    return subprocess.run(args, env=xenv(), check=check, capture_output=True, text=True,
                          timeout=SHOW)


# How long a slow machine (a loaded one, a sanitizer build) may take, in
# seconds: to start the program and show its window, or a dialog; for the
# program to answer the probe or to end once asked; for a pass over a small
# log to finish once its log is complete. A case that waits on something
# larger gives its own limit. A wait on the running program also ends at
# once when the program ends or reports a failure (app.poll): a broken
# program fails a case in seconds.
SHOW = 20.0
ANSWER = 10.0
END = 15.0
PASS = 20.0


def poll(what, fn, timeout=SHOW, step=0.05):
    return testhelp.poll(what, fn, timeout, step)


def windows(name):
    r = run("xdotool", "search", "--onlyvisible", "--name", "^" + name + "$", check=False)
    return [int(w) for w in r.stdout.split()]


def click(pt):
    run("xdotool", "mousemove", str(pt[0]), str(pt[1]), "click", "1")


def type_text(win, text):
    run("xdotool", "windowfocus", "--sync", str(win))
    run("xdotool", "type", "--delay", "2", text)
    run("xdotool", "key", "Return")


def rtf_log(n, every=10, tail=True):
    """An RTF log of n lines after its header; every tenth copy failed."""
    lines = ["{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Consolas;}}\\f0\\fs18\r\n"]
    for i in range(1, n + 1):
        what = "failed" if i % every == 0 else "succeeded!"
        lines.append("\\par %05d Copy C:/Veldscope/img_%d.jpg %s\r\n" % (i, i, what))
    lines.append("}" if tail else "")
    return "".join(lines).encode()


def kept(data):
    """What a pass keeps of data and the number of its lines, as the plain
    filter the unit tests hold the pass to gives them (plain_filter.h)."""
    r = subprocess.run([PLAIN_FILTER], input=data, capture_output=True, check=True,
                       timeout=SHOW)
    lines, _, out = r.stdout.partition(b"\n")
    return out, int(lines)


class held:
    """A log the test holds open: a named pipe that the program reads and a
    thread of the test writes, line after line, until end() is called. A
    pass over it cannot end before that, however slow or fast either side
    is, so whatever the test does "during a pass" happens during one.
    """

    def __init__(self, test, folder, name, every=7):
        self.path = os.path.join(folder, name)
        os.mkfifo(self.path)
        self.every = every
        self.chunks = [rtf_log(0, tail=False)]  # the header line
        self.lines = 1
        self.stop = threading.Event()
        self.go = threading.Event()  # cleared: hold the log where it is
        self.go.set()
        self.holding = threading.Event()  # set: held, no write under way
        self.thread = threading.Thread(target=self.feed, daemon=True)
        self.thread.start()
        test.addCleanup(self.release)

    def feed(self):
        with open(self.path, "wb", buffering=0) as f:
            try:
                f.write(self.chunks[0])
                while True:
                    if not self.go.is_set():
                        self.holding.set()
                        self.go.wait()
                        self.holding.clear()
                    if self.stop.is_set():
                        break
                    # Lines are numbered as the program counts them: the
                    # header is line 1.
                    chunk = "".join(
                        "\\par %07d Copy C:/Veldscope/img_%d.jpg %s\r\n"
                        % (i, i, "failed" if i % self.every == 0 else "succeeded!")
                        for i in range(self.lines + 1, self.lines + 1001)).encode()
                    self.chunks.append(chunk)  # before the write, which may be cut
                    self.lines += 1000
                    f.write(chunk)
            except BrokenPipeError:
                pass  # the program closed the log: it has ended

    def data(self):
        return b"".join(self.chunks)

    def pause(self, pid):
        """Writes no more lines until resume(), and returns once the
        program pid has taken all that was written and waits in a read of
        the log for more: it handles no line and serves no event until the
        log goes on (the probe cannot reach it then)."""
        self.go.clear()
        poll("the log to be held", lambda: self.holding.is_set() or not self.thread.is_alive(),
             timeout=END)
        if not self.holding.is_set():
            raise AssertionError("the program no longer reads the log")

        def reading():
            with open("/proc/%d/syscall" % pid) as f:
                call = f.read().split()
            return (call[0] == "0"  # read, on x86_64
                    and os.readlink("/proc/%d/fd/%d" % (pid, int(call[1], 16))) == self.path)
        poll("the program to wait for the log", reading)

    def resume(self):
        self.go.set()

    def end(self):
        """Lets the log end: the pass may finish now."""
        self.stop.set()
        self.go.set()
        self.thread.join(END)
        if self.thread.is_alive():
            raise AssertionError("the program no longer reads the log")

    def release(self):
        # A writer still waiting for a reader: open the other end once. A
        # writer waiting on a full pipe ends when the program does.
        self.stop.set()
        self.go.set()
        if self.thread.is_alive():
            os.close(os.open(self.path, os.O_RDONLY | os.O_NONBLOCK))


class app:
    """One run of the program with its own folder, PATH and probe. A new
    one ends the one before if it still runs (a case that failed before it
    ended it), so that the window found and the probe's target are its
    own."""

    last = None

    def __init__(self, test, stdout_gone=False, ignored=(), lang="C.UTF-8", sizelimit=False):
        if app.last:
            app.last.kill()
        app.last = self
        self.dir = tempfile.mkdtemp(prefix="kestov-win-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        # The fake browser chatters on both streams, as real ones do, before
        # it notes the address: none of it may reach the program's own.
        self.opened = os.path.join(self.dir, "opened")
        with open(os.path.join(self.bin, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\necho "Opening in existing browser session."\n'
                    'echo "xdg-open: no method available" >&2\n'
                    'printf "%%s\\n" "$*" >> "%s"\n' % self.opened)
        os.chmod(os.path.join(self.bin, "xdg-open"), 0o755)
        self.out = open(os.path.join(self.dir, "stdout"), "w+b")
        self.err = open(os.path.join(self.dir, "stderr"), "w+b")
        self.reported = ""  # the error output the test expects (see poll)
        env = xenv(PATH=self.bin + ":" + os.environ["PATH"], LANG=lang, LC_ALL=lang)
        # stdout_gone: standard output is a pipe whose reader has gone, as
        # when a launcher closes it. sizelimit: the error output reaches its
        # file through a pipe, which no file-size limit set on the program
        # holds.
        r, w = os.pipe()
        er, ew = os.pipe() if sizelimit else (None, self.err.fileno())
        with dispositions(ignored):
            self.proc = subprocess.Popen([PROG, "--ignored", "-display", ":999"], env=env,
                                         stdin=subprocess.DEVNULL,
                                         stdout=w if stdout_gone else self.out,
                                         stderr=ew, cwd=self.dir)
        os.close(r)
        os.close(w)
        self.errcopy = None
        if sizelimit:
            os.close(ew)

            def copy():
                with os.fdopen(er, "rb", buffering=0) as f:
                    for chunk in iter(lambda: f.read(4096), b""):
                        self.err.write(chunk)
                        self.err.flush()
            self.errcopy = threading.Thread(target=copy, daemon=True)
            self.errcopy.start()
        test.addCleanup(self.kill)
        self.win = self.poll("the main window", lambda: windows(TITLE) and windows(TITLE)[0])
        self.probe = None
        # The buttons' centres, as the toolkit places them (probe.tcl).
        at = [int(v) for v in self.send("buttons").split()]
        self.btn = {n: (at[2 * i], at[2 * i + 1])
                    for i, n in enumerate(["txt", "open", "save", "cnt", "greview"])}

    def poll(self, what, fn, timeout=SHOW, reports=True):
        """Waits, as the module's poll does, for something the running
        program must do, but fails at once when the program ends or, with
        reports, when its standard error holds a report that no wait with
        reports=False took as expected: the wait could then only run out.
        A wait with reports=False waits for reports, and takes all there
        are when it ends as expected."""
        def check():
            if self.proc.poll() is not None:
                raise AssertionError("waiting for %s: the program ended with status %d, error"
                                     " output %r" % (what, self.proc.returncode, self.stderr()))
            err = self.stderr()
            if reports and err != self.reported:
                raise AssertionError("waiting for %s: the program reported %r"
                                     % (what, err[len(self.reported):]))
            return fn()
        v = poll(what, check, timeout)
        if not reports:
            self.reported = self.stderr()
        return v

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.probe:
            self.probe.stdin.close()
            self.probe.wait()
            self.probe.stdout.close()
        self.out.close()
        self.err.close()

    def send(self, script):
        """Evaluates script in the program through Tk's send."""
        if self.probe is None:
            self.probe = subprocess.Popen(["wish8.6", os.path.join(HERE, "probe.tcl")],
                                          env=xenv(), stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, text=True)
        self.probe.stdin.write(script.replace("\n", " ") + "\n")
        self.probe.stdin.flush()
        # A program that no longer serves its events never answers.
        if not select.select([self.probe.stdout], [], [], ANSWER)[0]:
            raise AssertionError("the program did not answer %r within %g s; it %s"
                                 % (script, ANSWER, "is running" if self.proc.poll() is None
                                    else "ended with status %d" % self.proc.returncode))
        line = self.probe.stdout.readline()
        if not line:
            raise AssertionError("the probe ended")
        return line.rstrip("\n").replace("\\n", "\n").replace("\\\\", "\\")

    def caption(self):
        return self.send("%s cget -text" % ".fr_buttons.btn_cnt")

    def start(self, path):
        click(self.btn["open"])
        dlg = self.poll("the Open dialog", lambda: windows("Open") and windows("Open")[0])
        # Keys typed before the dialog has given its name field the focus
        # are lost, as a slow (loaded, sanitized) program shows.
        self.poll("the focus in the Open dialog's name field",
                  lambda: self.send("namefield") == "1")
        type_text(dlg, path)

    def running(self, past=1000):
        """Waits until a pass shows a line number above past; returns it."""
        return int(self.poll("the pass to run", lambda: (
            lambda c: c.isdigit() and int(c) > past and c)(self.caption())))

    def done(self, timeout=PASS):
        seen = []

        def check():
            seen[:] = [self.caption()]
            return seen[0].startswith("Thank you") and seen[0]
        try:
            return self.poll("the completion text", check, timeout=timeout)
        except AssertionError as e:
            dialog = ""
            if windows("Open"):
                dialog = self.send(
                    "list [.__tk_filedialog.contents.f2.ent get] [focus]"
                    " [expr {[winfo exists .__tk__messagebox]"
                    " ? [.__tk__messagebox.msg cget -text] : {}}]")
            raise AssertionError("%s; the caption reads %r, Open dialogs: %s (name field, focus,"
                                 " message: %s), error output: %r"
                                 % (e, seen, windows("Open"), dialog, self.stderr())) from None

    def wait(self, timeout=END):
        """The program's exit status, once it has ended as asked, and its
        error output is all in its file."""
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %g s; error output %r"
                                 % (timeout, self.stderr())) from None
        if self.errcopy:
            self.errcopy.join(END)
        return status

    def stdout(self):
        self.out.flush()
        with open(self.out.name, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.err.name, "rb") as f:
            return f.read().decode(errors="replace")

    def write(self, name, data):
        p = os.path.join(self.dir, name)
        with open(p, "wb") as f:
            f.write(data)
        return p


def caught(pid):
    """The mask of the signals a process has handlers for."""
    with open("/proc/%d/status" % pid) as f:
        return int([l.split()[1] for l in f if l.startswith("SigCgt:")][0], 16)


def blocked(pid):
    """The mask of the signals the process's main thread blocks."""
    with open("/proc/%d/status" % pid) as f:
        return int([l.split()[1] for l in f if l.startswith("SigBlk:")][0], 16)


def pending(pid, sig):
    """Whether sig waits to be taken by a thread of the process."""
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.split(":")[0] in ("SigPnd", "ShdPnd"):
                    if int(line.split()[1], 16) & 1 << sig - 1:
                        return True
    return False


def read(p):
    with open(p, "rb") as f:
        return f.read()


FACT = "\n".join([
    "Freeware - By Dorvanta",
    "",
    "ONLY for KESTOV Card/Tools users",
    "After saving all the files in Veldscope",
    "",
    "Save the log file as RTF and use this file to filter",
    "it removes all line with following string in line",
    "succeeded!, Parse, reset, Timeout, Calculating, Duration, complete, skip ",
    "",
    "Keeps other line and write back with new file name + -new",
    "eg. Test.rtf will be written as Test-new.rtf",
    "",
    "This file you can share with customer to tell What is Not copied.",
    "",
    "for such more helpful tools do email us " + EMAIL,
    "",
    "Thanks for using the tool.",
    "Click on button to write 5 star Google Review",
    "",
    " .",
])


class window(unittest.TestCase):

    def assertStoppedWhole(self, a, log, shown):
        """The pass over the held log stopped early and its output is whole
        kept lines of a prefix of the log, among them every kept line up to
        the line shown last."""
        log.release()  # the program has ended: a writer still waiting goes on
        log.thread.join(END)
        got = read(os.path.join(a.dir, "big-new.rtf"))
        data = log.data()
        want, _ = kept(data)
        self.assertTrue(want.startswith(got), "not the kept lines of a prefix")
        self.assertLess(len(got), len(want), "the pass did not stop")
        # Every line shown had been handled: its kept lines are there.
        upto, _ = kept(b"".join(l + b"\r\n" for l in data.split(b"\r\n")[:shown]))
        self.assertTrue(got.startswith(upto),
                        "%d bytes, but line %d was shown" % (len(got), shown))
        self.assertTrue(got.endswith(b"\n"), "a torn last line")

    def test_window_layout(self):
        a = app(self)
        self.assertEqual(a.send("wm title ."), TITLE)
        self.assertEqual(a.send(".fr_buttons.btn2_txt cget -text"), FACT)
        self.assertEqual(a.send("winfo children .fr_buttons"),
                         ".fr_buttons.btn_open .fr_buttons.btn_save .fr_buttons.btn_cnt "
                         ".fr_buttons.btn_greview .fr_buttons.btn2_txt")
        self.assertEqual(a.send("list [.fr_buttons cget -relief] [.fr_buttons cget -borderwidth]"
                                " [dict get [grid info .fr_buttons] -sticky]"), "raised 2 ns")
        rows = {"btn2_txt": ("0", "", "10", "10"),
                "btn_open": ("1", "Start", "10", "10"),
                "btn_save": ("2", "Exit", "10", "0"),
                "btn_cnt": ("3", "Count", "10", "0"),
                "btn_greview": ("4", "Google Review", "10", "0")}
        for b, (row, text, padx, pady) in rows.items():
            w = ".fr_buttons." + b
            info = a.send("set g [grid info %s]; list [dict get $g -row] [dict get $g -column]"
                          " [dict get $g -sticky] [dict get $g -padx] [dict get $g -pady]" % w)
            self.assertEqual(info, "%s 0 ew %s %s" % (row, padx, pady), b)
            if text:
                self.assertEqual(a.send(w + " cget -text"), text)
                self.assertEqual(a.send(w + " cget -width"), "20")
        # Every button is as wide as the column, which the help text decides.
        widths = {a.send("winfo width .fr_buttons." + b) for b in rows}
        self.assertEqual(len(widths), 1, widths)

    def test_the_window_shows_with_its_buttons(self):
        # A first click that comes as soon as the window shows must find its
        # button there, where it stays: shown before its widgets, or before
        # they were placed, the window took such a click while it was
        # empty, or on a button that then moved, and lost it. firstmap is
        # the display's window manager until the window asks to be mapped;
        # it holds the X server from then until it has looked at what the
        # window shows, so what it sees does not depend on how fast either
        # side runs.
        seen = subprocess.Popen([FIRSTMAP, TITLE], env=xenv(), stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: seen.poll() is None and (seen.kill(), seen.wait()))
        self.assertEqual(seen.stdout.readline(), "ready\n")
        a = app(self)
        out, _ = seen.communicate(timeout=SHOW)
        self.assertEqual(seen.returncode, 0, out)
        count, *lines = out.splitlines()
        first = {int(i, 16): geo for i, geo in (line.split() for line in lines)}
        # The toplevel's own window, the frame and the five buttons, each
        # where and as large as it is once the window has settled.
        paths = [".", ".fr_buttons"] + a.send("winfo children .fr_buttons").split()
        self.assertEqual(count, str(len(paths)), "viewable when the window first showed")
        for p in paths:
            wid, w, h, x, y = a.send("list [winfo id %s] [winfo width %s] [winfo height %s]"
                                     " [winfo rootx %s] [winfo rooty %s]" % ((p,) * 5)).split()
            self.assertEqual(first.get(int(wid, 16)), "%sx%s+%s+%s" % (w, h, x, y),
                             "%s when the window first showed, against where it sits once"
                             " settled" % p)

    def test_a_pass_writes_the_new_file_and_counts_every_line(self):
        a = app(self)
        self.assertEqual(a.caption(), "Count")
        data = rtf_log(40)
        log = a.write("Test.rtf", data)
        # Watch every caption the pass gives the Count button.
        a.send("rename .fr_buttons.btn_cnt ::cnt_seen; set ::seen {}; "
               "proc .fr_buttons.btn_cnt args {if {[lindex $args 0] eq {configure}}"
               " {lappend ::seen [lindex $args end]};"
               " uplevel 1 [list ::cnt_seen {*}$args]}")
        a.start(log)
        want, n = kept(data)
        self.assertEqual(a.done(), "Thank you processed %d Lines." % n)
        self.assertEqual(read(os.path.join(a.dir, "Test-new.rtf")), want)
        seen = a.send("join $::seen |").split("|")
        self.assertEqual(seen, [str(i) for i in range(1, n + 1)] + [a.caption()])
        self.assertEqual(a.stdout(), (log + "\n").encode())
        # A second pass replaces the file with the same content.
        a.send("set ::seen {}")
        a.start(log)
        a.done()
        self.assertEqual(read(os.path.join(a.dir, "Test-new.rtf")), want)
        self.assertEqual(a.stdout(), (log + "\n" + log + "\n").encode())
        click(a.btn["save"])
        self.assertEqual(a.wait(), 0)
        self.assertEqual(a.stderr(), "")

    def test_empty_log_and_a_click_on_count(self):
        # A caption read goes through the program's event queue after the
        # click, so the click has been served when it comes back.
        a = app(self)
        click(a.btn["cnt"])
        self.assertEqual(a.caption(), "Count")
        log = a.write("empty.rtf", b"")
        a.start(log)
        self.assertEqual(a.done(), "Thank you processed 0 Lines.")
        self.assertEqual(read(os.path.join(a.dir, "empty-new.rtf")), b"")
        click(a.btn["cnt"])
        self.assertEqual(a.caption(), "Thank you processed 0 Lines.")
        self.assertEqual(a.stdout(), (log + "\n").encode())

    def test_cancel_ends_the_program_and_touches_nothing(self):
        a = app(self)
        a.write("Test.rtf", b"failed\n")
        before = sorted(os.listdir(a.dir))
        click(a.btn["open"])
        dlg = a.poll("the Open dialog", lambda: windows("Open") and windows("Open")[0])
        run("xdotool", "windowfocus", "--sync", str(dlg))
        run("xdotool", "key", "Escape")
        self.assertEqual(a.wait(), 0)
        self.assertEqual(a.stdout(), b"\n")
        self.assertEqual(sorted(os.listdir(a.dir)), before)

    def test_exit_and_close_box_when_idle(self):
        for how in ("exit", "close"):
            with self.subTest(how):
                a = app(self)
                if how == "exit":
                    click(a.btn["save"])
                else:
                    run(SENDCLOSE, str(a.win))
                self.assertEqual(a.wait(), 0)
                self.assertEqual(a.stdout(), b"")

    def test_exit_and_close_box_during_a_pass_keep_whole_lines(self):
        # The log never ends: only Exit or the close box can end the pass.
        # Exit is pressed with the pointer, or with the space key once it
        # has the focus: keys reach the focus during a pass too.
        for how in ("exit", "key", "close"):
            with self.subTest(how):
                a = app(self)
                log = held(self, a.dir, "big.rtf")
                a.start(log.path)
                shown = a.running()
                if how == "exit":
                    click(a.btn["save"])
                elif how == "key":
                    a.send("focus -force .fr_buttons.btn_save")
                    run("xdotool", "key", "space")
                else:
                    run(SENDCLOSE, str(a.win))
                self.assertEqual(a.wait(), 0)
                self.assertStoppedWhole(a, log, shown)

    def test_signals_end_the_program_as_exit_does(self):
        # Idle, or with the Open dialog up: nothing is touched. During a
        # pass over a log that never ends: the pass stops between two lines
        # with whole lines.
        for sig in ENDS:
            for when in ("idle", "dialog", "pass"):
                with self.subTest(signal=sig.name, when=when):
                    a = app(self)
                    before = sorted(os.listdir(a.dir))
                    if when == "dialog":
                        click(a.btn["open"])
                        a.poll("the Open dialog", lambda: windows("Open"))
                    if when == "pass":
                        log = held(self, a.dir, "big.rtf")
                        a.start(log.path)
                        shown = a.running()
                    a.proc.send_signal(sig)
                    self.assertEqual(a.wait(), 0)
                    self.assertEqual(a.stderr(), "")
                    if when == "pass":
                        self.assertStoppedWhole(a, log, shown)
                        self.assertEqual(a.stdout(), (log.path + "\n").encode())
                    else:
                        self.assertEqual(sorted(os.listdir(a.dir)), before)
                        self.assertEqual(a.stdout(), b"")

    def test_a_signal_ignored_at_start_stays_ignored(self):
        # As under nohup: the program goes on when its terminal goes.
        a = app(self, ignored=(signal.SIGHUP,))
        self.assertEqual(caught(a.proc.pid) & 1 << signal.SIGHUP - 1, 0)
        self.assertNotEqual(caught(a.proc.pid) & 1 << signal.SIGTERM - 1, 0)
        a.proc.send_signal(signal.SIGHUP)
        self.assertEqual(a.caption(), "Count")
        click(a.btn["save"])
        self.assertEqual(a.wait(), 0)

    def test_a_second_signal_of_the_same_kind_ends_at_once(self):
        # The log stops growing, so the pass waits in a read and the first
        # signal cannot be served yet. Another kind of signal then changes
        # nothing: the pass goes on when the log does and the first is
        # served. The same kind again ends the program by that signal.
        for second, status in ((signal.SIGINT, 0), (signal.SIGTERM, -signal.SIGTERM)):
            with self.subTest(second=second.name):
                a = app(self)
                log = held(self, a.dir, "big.rtf")
                a.start(log.path)
                shown = a.running()
                log.pause(a.proc.pid)
                a.proc.send_signal(signal.SIGTERM)
                poll("the signal to be taken", lambda: a.proc.poll() is not None
                     or not pending(a.proc.pid, signal.SIGTERM))
                a.proc.send_signal(second)
                log.resume()
                self.assertEqual(a.wait(), status)
                if status == 0:
                    self.assertStoppedWhole(a, log, shown)

    def test_a_lost_display_keeps_whole_lines_and_ends_with_status_1(self):
        # "last write fails": the display goes during a pass whose few kept
        # lines are all gathered, none written, and the file-size limit is
        # 0 by then: the write of those lines fails as the program ends,
        # and its report follows the lost display's.
        for when in ("idle", "pass", "last write fails"):
            with self.subTest(when):
                with own_display(self) as x:
                    a = app(self, sizelimit=when == "last write fails")
                    before = sorted(os.listdir(a.dir))
                    lost = ("kestov-log: display error: lost the connection to display \"%s\"\n"
                            % display)
                    if when == "pass":
                        log = held(self, a.dir, "big.rtf")
                        a.start(log.path)
                        shown = a.running()
                    if when == "last write fails":
                        log = held(self, a.dir, "big.rtf", every=5000)
                        a.start(log.path)
                        a.running(past=5000)  # line 5000 is kept
                        out = os.path.join(a.dir, "big-new.rtf")
                        self.assertEqual(read(out), b"")
                        _, hard = resource.prlimit(a.proc.pid, resource.RLIMIT_FSIZE)
                        resource.prlimit(a.proc.pid, resource.RLIMIT_FSIZE, (0, hard))
                        lost += ('kestov-log: file error: cannot write to "%s": File too large\n'
                                 % out)
                    x.kill()
                    x.wait()
                    self.assertEqual(a.wait(), 1)
                    self.assertEqual(a.stderr(), lost)
                if when == "last write fails":
                    self.assertEqual(read(out), b"")
                elif when == "pass":
                    self.assertStoppedWhole(a, log, shown)
                else:
                    self.assertEqual(sorted(os.listdir(a.dir)), before)
                    self.assertEqual(a.stdout(), b"")

    def test_a_full_disk_during_a_pass_is_reported_and_keeps_whole_lines(self):
        # A file-size limit set on the program during a pass, 100000 bytes
        # beyond what the output then holds: a block of kept lines is
        # written in part up to it, then the write fails. The program goes
        # on, the output holds whole kept lines, and the report names it.
        a = app(self)
        log = held(self, a.dir, "big.rtf")
        a.start(log.path)
        a.running()
        log.pause(a.proc.pid)
        out = os.path.join(a.dir, "big-new.rtf")
        before = len(read(out))
        limit = before + 100000
        _, hard = resource.prlimit(a.proc.pid, resource.RLIMIT_FSIZE)
        resource.prlimit(a.proc.pid, resource.RLIMIT_FSIZE, (limit, hard))
        log.resume()
        err = a.poll("the report", lambda: (lambda e: e.endswith("\n") and e)(a.stderr()),
                     reports=False)
        self.assertEqual(err, 'kestov-log: file error: cannot write to "%s": File too large\n'
                         % out)
        got = read(out)
        want, _ = kept(log.data())
        self.assertTrue(want.startswith(got), "not the kept lines of a prefix")
        self.assertTrue(got.endswith(b"\n"), "a torn last line")
        self.assertLessEqual(len(got), limit)
        self.assertGreater(len(got), before, "the lines written under the limit were lost")
        self.assertTrue(a.caption().isdigit())
        click(a.btn["save"])
        self.assertEqual(a.wait(), 0)

    def test_start_during_a_pass_is_ignored(self):
        a = app(self)
        log = held(self, a.dir, "big.rtf")
        a.start(log.path)
        a.poll("the pass to run", lambda: a.caption().isdigit())
        click(a.btn["open"])
        self.assertTrue(a.caption().isdigit())  # the click has been served
        self.assertEqual(windows("Open"), [])
        log.end()
        want, n = kept(log.data())
        self.assertEqual(n, log.lines)
        self.assertEqual(a.done(), "Thank you processed %d Lines." % n)
        self.assertEqual(read(os.path.join(a.dir, "big-new.rtf")), want)
        self.assertEqual(a.stdout(), (log.path + "\n").encode())
        self.assertEqual(windows("Open"), [])

    def test_review_page_opens_once_per_click_also_during_a_pass(self):
        a = app(self)
        click(a.btn["greview"])
        a.poll("xdg-open", lambda: os.path.exists(a.opened))
        click(a.btn["txt"])
        a.poll("a second xdg-open", lambda: read(a.opened).count(b"\n") == 2)
        url = read(a.opened).decode().splitlines()
        self.assertEqual(url, [REVIEW_URL] * 2)
        log = held(self, a.dir, "big.rtf")
        a.start(log.path)
        a.poll("the pass to run", lambda: a.caption().isdigit())
        click(a.btn["greview"])
        a.poll("xdg-open during the pass", lambda: read(a.opened).count(b"\n") == 3)
        # The pass goes on with the next lines.
        then = int(a.caption())
        a.poll("the pass to go on", lambda: int(a.caption()) > then)
        log.end()
        want, n = kept(log.data())
        self.assertEqual(a.done(), "Thank you processed %d Lines." % n)
        self.assertEqual(read(os.path.join(a.dir, "big-new.rtf")), want)
        self.assertEqual(a.stdout(), (log.path + "\n").encode())
        # Every browser start was collected: no zombie children are left.
        a.poll("the children to be reaped", lambda: subprocess.run(
            ["ps", "--ppid", str(a.proc.pid), "-o", "stat="], capture_output=True,
            text=True).stdout.strip() == "")
        # ... without a handler for every child's end, which would also take
        # children the program did not start.
        self.assertEqual(caught(a.proc.pid) & 1 << signal.SIGCHLD - 1, 0)
        # Without a browser a click does nothing visible.
        os.remove(os.path.join(a.bin, "xdg-open"))
        click(a.btn["greview"])
        click(a.btn["txt"])
        self.assertEqual(a.caption(), "Thank you processed %d Lines." % n)
        self.assertIsNone(a.proc.poll())
        self.assertEqual(a.stderr(), "")

    def test_signals_reach_the_program_after_the_review_page_opens(self):
        # The browser's start blocks every signal around its fork: the
        # program's own mask must be back after it, or a logout's TERM or
        # HUP would never reach the program again.
        for btn in ("greview", "txt"):
            with self.subTest(btn):
                a = app(self)
                before = blocked(a.proc.pid)
                self.assertEqual(before & sum(1 << s - 1 for s in ENDS), 0)
                click(a.btn[btn])
                a.poll("xdg-open", lambda: os.path.exists(a.opened))
                self.assertEqual(a.caption(), "Count")  # the click has been served
                self.assertEqual(blocked(a.proc.pid), before,
                                 "blocked: %x, was %x" % (blocked(a.proc.pid), before))
                a.proc.send_signal(signal.SIGTERM)
                self.assertEqual(a.wait(), 0)
                self.assertEqual(a.stderr(), "")

    def test_a_browser_that_stays_holds_nothing_up(self):
        # xdg-open may run the browser in the foreground and stay as long as
        # it does: the window answers meanwhile, a pass goes on past a click
        # that starts another one, and Exit ends the program while both
        # still run. Each starts as a program started afresh would, whatever
        # the program changed for itself (it ignores SIGPIPE): every signal
        # at its default action, none blocked, its standard streams the null
        # device. The fake (staybrowser.c) notes that, and its address,
        # then stays until the test ends it.
        a = app(self)
        shutil.copy(STAYBROWSER, os.path.join(a.bin, "xdg-open"))

        def browsers():
            return [int(n.split(".")[1]) for n in os.listdir(a.dir)
                    if n.startswith("browser.") and n.split(".")[1].isdigit()]

        def end_browsers():
            for pid in browsers():
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
        self.addCleanup(end_browsers)

        click(a.btn["greview"])
        a.poll("the browser to start", lambda: len(browsers()) == 1)
        self.assertEqual(a.caption(), "Count")  # the window answers
        log = held(self, a.dir, "big.rtf")
        a.start(log.path)
        shown = a.running()
        click(a.btn["txt"])
        a.poll("a second browser, during the pass", lambda: len(browsers()) == 2)
        then = int(a.caption())
        a.poll("the pass to go on", lambda: int(a.caption()) > then)
        click(a.btn["save"])
        self.assertEqual(a.wait(), 0)
        self.assertStoppedWhole(a, log, shown)
        self.assertEqual(a.stderr(), "")
        self.assertEqual(a.stdout(), (log.path + "\n").encode())

        url = REVIEW_URL
        for pid in browsers():
            with open("/proc/%d/status" % pid) as f:
                state = [l.split()[1] for l in f if l.startswith("State:")]
            self.assertEqual(state, ["S"], "browser %d still runs, waiting" % pid)
            self.assertEqual(read(os.path.join(a.dir, "browser.%d" % pid)).decode().splitlines(),
                             ["SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000",
                              "fd0: /dev/null", "fd1: /dev/null", "fd2: /dev/null",
                              "args: " + url], "browser %d" % pid)

    def test_no_browser_on_the_programs_own_streams(self):
        # With no descriptor left for the null device, the browser would
        # run on the program's own standard output and error: it is not
        # started at all. The test takes the program's orphans (it is their
        # subreaper), so it sees that start end.
        a = app(self)
        shutil.copy(STAYBROWSER, os.path.join(a.bin, "xdg-open"))
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_CHILD_SUBREAPER = 36
        self.assertEqual(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0)
        self.addCleanup(libc.prctl, PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
        known = {a.proc.pid, xvfb.pid, a.probe.pid}  # the test's own children
        # No new descriptor above the standard streams: the program holds
        # more, and Tcl closes some of them in a child (its notifier's).
        limit = resource.prlimit(a.proc.pid, resource.RLIMIT_NOFILE)
        resource.prlimit(a.proc.pid, resource.RLIMIT_NOFILE, (3, limit[1]))
        click(a.btn["greview"])
        self.assertEqual(a.caption(), "Count")  # the click has been served

        def orphans():
            """The test's children that the program started: before their
            exec they bear the program's name."""
            me = str(os.getpid())
            found = []
            for p in filter(str.isdigit, os.listdir("/proc")):
                with contextlib.suppress(OSError), open("/proc/%s/stat" % p) as f:
                    head, tail = f.read().rsplit(")", 1)
                    if (tail.split()[1] == me and int(p) not in known
                            and head.split("(", 1)[1] in ("kestov-log", "xdg-open")):
                        found.append(int(p))
            return found
        start = poll("the browser's start among the test's children", orphans)
        self.assertEqual(len(start), 1, start)

        reaped = []

        def end_start():
            if not reaped:
                os.kill(start[0], signal.SIGKILL)
                os.waitpid(start[0], 0)
        self.addCleanup(end_start)

        def ended():
            notes = {n: read(os.path.join(a.dir, n)).decode() for n in os.listdir(a.dir)
                     if n.startswith("browser.")}
            if notes:
                return notes
            r = os.waitpid(start[0], os.WNOHANG)
            if r[0]:
                reaped.append(r)
            return r[0] and r
        ends = poll("the browser's start to end", ended, timeout=END)
        self.assertIsInstance(ends, tuple, "a browser started: %r" % (ends,))
        self.assertEqual(os.waitstatus_to_exitcode(ends[1]), 127)
        resource.prlimit(a.proc.pid, resource.RLIMIT_NOFILE, limit)
        click(a.btn["save"])
        self.assertEqual(a.wait(), 0)
        self.assertEqual(a.stdout(), b"")
        self.assertEqual(a.stderr(), "")

    def test_a_failed_pass_is_reported_and_the_window_stays_usable(self):
        # The whole report line for each kind of failure.
        a = app(self)
        bad = a.write("bad.rtf", b"failed\n")
        os.mkdir(os.path.join(a.dir, "bad-new.rtf"))
        a.start(bad)
        err = a.poll("the report", lambda: (lambda e: e.endswith("\n") and e)(a.stderr()),
                     reports=False)
        self.assertEqual(err, 'kestov-log: file error: cannot create "%s": File exists\n'
                         % os.path.join(a.dir, "bad-new.rtf"))
        self.assertEqual(a.caption(), "Count")
        self.assertEqual(windows("Application Error"), [])
        # Undecodable bytes: lines before the bad one are kept.
        dec = a.write("dec.rtf", b"a failed\nb \xff failed\nc failed\n")
        a.start(dec)
        err = a.poll("the second report", lambda: (lambda e: e.count("\n") == 2 and e)(
            a.stderr()), reports=False).splitlines()[1]
        self.assertEqual(err, 'kestov-log: decode error: cannot read line 2 of "%s": '
                         'it is not valid UTF-8 text' % dec)
        self.assertEqual(read(os.path.join(a.dir, "dec-new.rtf")), b"a failed\n")
        self.assertEqual(a.caption(), "1")
        good = a.write("good.rtf", b"x\nfailed\n")
        a.start(good)
        self.assertEqual(a.done(), "Thank you processed 2 Lines.")
        self.assertEqual(read(os.path.join(a.dir, "good-new.rtf")), b"failed\n")
        click(a.btn["save"])
        self.assertEqual(a.wait(), 0)
        self.assertEqual(a.stderr().count("\n"), 2)

    def test_a_closed_standard_output_is_survived(self):
        # The path goes to an output nobody reads any more: the pass runs.
        a = app(self, stdout_gone=True)
        log = a.write("Test.rtf", b"a\nb failed\n")
        a.start(log)
        self.assertEqual(a.done(), "Thank you processed 2 Lines.")
        self.assertEqual(read(os.path.join(a.dir, "Test-new.rtf")), b"b failed\n")
        click(a.btn["save"])
        self.assertEqual(a.wait(), 0)
        self.assertEqual(a.stderr(), "")

    def test_no_display(self):
        for display, reason in ((None, "no display name and no $DISPLAY environment variable"),
                                (":9999", 'couldn\'t connect to display ":9999"')):
            with self.subTest(display):
                env = xenv()
                del env["DISPLAY"]
                if display:
                    env["DISPLAY"] = display
                r = subprocess.run([PROG], env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, timeout=SHOW)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (1, "", "kestov-log: cannot open the window: %s\n" % reason))

    def test_odd_file_names(self):
        # In a UTF-8 locale and in a single-byte one, where a name's bytes
        # on disk, on standard output and in a report are that code set's:
        # there "ü" is the one byte 0xfc.
        for lang, codeset in (("C.UTF-8", "utf-8"), ("en_US.ISO-8859-1", "latin-1")):
            with self.subTest(lang):
                a = app(self, lang=lang)
                name = "Prüfung log $x;(1) [a] it's.rtf"
                log = os.path.join(a.dir, name)
                with open(log.encode(codeset), "wb") as f:
                    f.write(b"one failed\r\ntwo\r\n")
                a.start(log)
                self.assertEqual(a.done(), "Thank you processed 2 Lines.")
                new = os.path.join(a.dir, "Prüfung log $x;(1) [a] it's-new.rtf")
                self.assertEqual(read(new.encode(codeset)), b"one failed\n")
                self.assertEqual(a.stdout(), (log + "\n").encode(codeset))
                # A failed pass names the path on standard error in the
                # same code set.
                os.remove(new.encode(codeset))
                os.mkdir(new.encode(codeset))
                a.start(log)
                a.poll("the report", lambda: a.stderr().endswith("\n"), reports=False)
                self.assertEqual(read(a.err.name), ('kestov-log: file error: cannot create "%s":'
                                                    ' File exists\n' % new).encode(codeset))
                self.assertEqual(a.stdout(), (log + "\n").encode(codeset) * 2)


if __name__ == "__main__":
    unittest.main()
