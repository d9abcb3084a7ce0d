"""A pass of the real program over a named pipe that carries lines far
longer than the program's read buffer: a kept line of 9 MB and a dropped
one as long. The "-new" file must hold exactly the kept lines and the Count
button the completion text. Driven as the window tests drive the program,
with their helpers.
"""

import os
import threading
import unittest

import window_test as wt

MB = 1024 * 1024


def setUpModule():
    wt.setUpModule()


def tearDownModule():
    wt.tearDownModule()


class pipe_pass(unittest.TestCase):

    def test_long_lines_through_a_named_pipe(self):
        a = wt.app(self)
        kept = b"\\par " + b"k" * (9 * MB // 2) + b" copy failed " + b"k" * (9 * MB // 2)
        dropped = b"\\par " + b"d" * (9 * MB) + b" copy faile d"
        data = (b"{\\rtf1\\ansi\r\n" + kept + b"\r\n" + dropped + b"\r\n" + b"\\par ok\r"
                + kept + b"\n\\par last failed}")
        want, lines = wt.kept(data)
        path = os.path.join(a.dir, "Test.rtf")
        os.mkfifo(path)

        def feed():
            try:
                with open(path, "wb") as f:
                    for i in range(0, len(data), 64 * 1024):
                        f.write(data[i:i + 64 * 1024])
            except BrokenPipeError:
                pass  # the program closed the log early: the checks below say so
        t = threading.Thread(target=feed, daemon=True)
        t.start()

        def release():
            # A feeder still waiting for a reader: open the other end once.
            if t.is_alive():
                os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
            t.join(wt.END)
        self.addCleanup(release)

        a.start(path)
        # 27 MB through a pipe: longer than a small log, on a slow machine.
        self.assertEqual(a.done(timeout=3 * wt.PASS), "Thank you processed %d Lines." % lines)
        self.assertEqual(lines, 6)
        got = wt.read(os.path.join(a.dir, "Test-new.rtf"))
        self.assertTrue(got == want, "%d bytes, want %d" % (len(got), len(want)))
        self.assertEqual(a.stderr(), "")


if __name__ == "__main__":
    unittest.main()
