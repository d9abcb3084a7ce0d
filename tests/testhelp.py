"""What the Python tests share: the wait for a condition, which the pass
benchmark uses too (the shell's is tap.sh's poll: one in each language),
and the start of an Xvfb through startxvfb.sh.
"""

import os
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def poll(what, fn, timeout, step=0.05):
    """Calls fn every step seconds until it gives a true value, which it
    returns; raises AssertionError naming what once timeout seconds have
    passed without one."""
    end = time.monotonic() + timeout
    while True:
        v = fn()
        if v:
            return v
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def start_xvfb(size="1024x768x24"):
    """A new Xvfb of screen size on a free display, once it answers: the
    process that holds it (ending that process, by any signal, ends the
    server) and the display's name. Raises AssertionError with
    startxvfb.sh's report, which names the server and why, if it ends or
    does not answer."""
    x = subprocess.Popen(["bash", os.path.join(HERE, "startxvfb.sh"), size],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    name = x.stdout.readline().strip()
    x.stdout.close()
    if not name:
        report = x.stderr.read()
        x.stderr.close()
        x.wait()
        raise AssertionError(report or "startxvfb.sh ended with status %d" % x.returncode)
    x.stderr.close()
    return x, name
