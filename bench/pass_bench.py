"""A whole pass of the real kestov-log (or of the floor program,
kestov-log-floor) over a log, timed from outside.

Starts the program on the X display in DISPLAY (bench/run.sh starts an
Xvfb), clicks Start with xdotool, types the log's path into the open-file
dialog and presses Return; the pass has ended when the "-new" file holds
every kept line, and the Count caption, read through Tk's send from a
withdrawn wish, shows the completion text. Prints the microseconds a line,
the median over the runs asked for.

With a CPU number, the program runs on that CPU alone (bench/run.sh puts
the X server there too), and this script, which polls the output, on the
others.

Usage: KESTOV_TITLE="the window's title" python3 pass_bench.py KESTOV-LOG LOG [runs [cpu]]

KESTOV_TITLE is the title the build gave the program (bench/run.sh reads
it from the build folder).
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import testhelp  # the tests' own helpers: the one wait for a condition

TITLE = os.environ["KESTOV_TITLE"]  # the window's title, as the build gave it
ASK = r"""
wm withdraw .
foreach i [winfo interps] {
    if {$i ne [tk appname]} {
        catch {puts [send -- $i {.fr_buttons.btn_cnt cget -text}]}
    }
}
exit
"""


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def wait(what, fn, timeout=60.0):
    """The tests' poll, every 10 ms (the pass's end is timed by it); a wait
    that runs out ends the benchmark."""
    try:
        return testhelp.poll(what, fn, timeout, step=0.01)
    except AssertionError as e:
        sys.exit("pass_bench: %s" % e)


def window(name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"],
                       capture_output=True, text=True)
    return r.stdout.split()[0] if r.stdout.split() else None


def start_button(win):
    """The centre of the Start button: the second of the five buttons, the
    five smallest windows, all as wide as the column. None until they are
    found (the program maps them before it shows the window)."""
    kids = []
    for line in run("xwininfo", "-tree", "-id", win).splitlines():
        line = line.strip()
        if line.startswith("0x") and "(has no name)" in line:
            geo, at = line.split()[-2:]
            w, h = (int(v) for v in geo.split("+")[0].split("x"))
            x, y = (int(v) for v in at.lstrip("+").split("+"))
            kids.append((w * h, y, x + w // 2, y + h // 2, w))
    buttons = sorted(sorted(kids)[:5], key=lambda k: k[1])
    if len(buttons) < 5 or len({k[4] for k in buttons}) != 1:
        return None
    return buttons[1][2], buttons[1][3]


def caption():
    """The Count caption of the running program."""
    return subprocess.run(["wish"], input=ASK, capture_output=True, text=True).stdout


def kept_size(log):
    """The size of the output: the lines holding "failed", each with LF."""
    n = 0
    with open(log, "rb") as f:
        for line in f.read().replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n"):
            if b"failed" in line:
                n += len(line) + 1
    return n


def one_pass(prog, log, out, want, lines, cpu):
    if os.path.exists(out):
        os.remove(out)
    pin = None if cpu is None else lambda: os.sched_setaffinity(0, {cpu})
    p = subprocess.Popen([prog], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, preexec_fn=pin)
    try:
        win = wait("the main window", lambda: window(TITLE))
        x, y = wait("the buttons", lambda: start_button(win))
        run("xdotool", "mousemove", str(x), str(y), "click", "1")
        dlg = wait("the open-file dialog", lambda: window("Open"))
        run("xdotool", "windowfocus", "--sync", dlg)
        run("xdotool", "type", "--delay", "1", log)
        t0 = time.monotonic()
        run("xdotool", "key", "Return")
        wait("the output", lambda: os.path.exists(out) and os.path.getsize(out) == want)
        t1 = time.monotonic()
        done = "Thank you processed %d Lines." % lines
        wait("the completion text", lambda: done in caption())
        return (t1 - t0) * 1e6 / lines
    finally:
        p.kill()
        p.wait()


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: pass_bench.py KESTOV-LOG LOG [runs [cpu]]")
    prog, log = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    cpu = int(sys.argv[4]) if len(sys.argv) > 4 else None
    if cpu is not None and len(os.sched_getaffinity(0)) > 1:
        os.sched_setaffinity(0, os.sched_getaffinity(0) - {cpu})
    stem, ext = os.path.splitext(log)
    out = stem + "-new" + ext
    with open(log, "rb") as f:
        data = f.read()
    lines = data.count(b"\n") + (0 if data.endswith(b"\n") else 1)
    want = kept_size(log)
    us = [one_pass(prog, log, out, want, lines, cpu) for _ in range(runs)]
    print("real program: %d lines, median of %d passes" % (lines, runs))
    print("  kestov-log    %8.1f us/line" % statistics.median(us))


main()
