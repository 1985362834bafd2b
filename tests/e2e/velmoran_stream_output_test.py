"""velmoran's output that is not a regular file, written as standard output
is (the records go to an unnamed work file and are copied out once sorted):
a FIFO with a reader, named on the command line and in the form with keys
from a pipe; /dev/stdout as a pipe; /dev/null and /dev/full; a FIFO whose
reader leaves, or that nobody reads."""
import os
import random
import select
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_lib import Tally, enter_work_dir, program

velmoran = program("VELMORAN")
enter_work_dir()
tally = Tally()
os.environ.pop("TMP", None)

# Far more than a pipe holds, so that the copy waits for its reader.
rng = random.Random(16)
lines = [b"tag line %06d %s" % (rng.randrange(10**6),
                                b"x" * (1 + rng.randrange(40)))
         for _ in range(30000)]
open("data.txt", "wb").write(b"".join(l + b"\r\n" for l in lines))
want = b"".join(l + b"\r\n" for l in sorted(lines))
os.mkfifo("out.fifo")
os.mkfifo("pipe")
kept = {"data.txt", "out.fifo", "pipe"}


def report(number):
    return b"\r\nRun time error number: %03d \r\n" % number


def check_no_leftovers(what):
    tally.check(what + ": files left", [], sorted(set(os.listdir(".")) - kept))


def run_with_reader(fifo, argv, keys=b"", leave_after=None):
    """Runs velmoran while a reader, there before it, reads `fifo` (all of
    it, or `leave_after` bytes and then closes). Returns the exit status,
    standard error and the bytes read; None when the run does not end."""
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    p = subprocess.Popen([velmoran] + argv, stdin=subprocess.PIPE,
                         stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    p.stdin.write(keys)
    p.stdin.close()
    got = b""
    end = time.monotonic() + 120
    while reader >= 0:
        chunk = b""
        if select.select([reader], [], [], 0.05)[0]:
            try:
                chunk = os.read(reader, 1 << 16)
            except BlockingIOError:
                pass
        got += chunk
        if leave_after is not None and len(got) >= leave_after:
            os.close(reader)
            reader = -1
        elif chunk:
            continue
        elif p.poll() is not None:  # ended, and nothing more to read
            os.close(reader)
            reader = -1
        elif time.monotonic() > end:
            os.close(reader)
            p.kill()
            p.wait()
            return None
    try:
        err = p.stderr.read()
        p.wait(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return None
    return p.returncode, err, got


# A FIFO with a reader: every record reaches it, on the command line and in
# the form.
for what, fifo, argv, keys in (
        ("a FIFO named on the command line", "out.fifo",
         ["data.txt", "out.fifo"], b""),
        ("a FIFO named in the form", "pipe", [], b"DATA.TXT\tPIPE\r")):
    ran = run_with_reader(fifo, argv, keys)
    tally.check_that(what + ": the run ended", ran is not None)
    if ran is not None:
        tally.check(what + ": exit status and report", (0, b""), ran[:2])
        tally.check_that(what + ": the reader got the sorted records "
                         f"({len(ran[2])} bytes)", ran[2] == want)
    check_no_leftovers(what)

# Its reader leaves after the first bytes: the write fails as a write to a
# standard output whose reader has gone, and the run ends.
what = "a FIFO whose reader leaves"
ran = run_with_reader("out.fifo", ["data.txt", "out.fifo"], leave_after=100)
tally.check_that(what + ": the run ended", ran is not None)
if ran is not None:
    tally.check(what + ": exit status and report", (32, report(223)), ran[:2])
    tally.check_that(what + ": the reader got the start of the records",
                     ran[2] == want[:len(ran[2])])
check_no_leftovers(what)

# /dev/stdout as a pipe; a FIFO nobody reads; the devices. What a device
# does with the records is its own: /dev/full takes none, as a full
# standard output.
for what, output, status, err, out in (
        ("/dev/stdout as a pipe", "/dev/stdout", 0, b"", want),
        ("a FIFO nobody reads", "out.fifo", 32, report(223), b""),
        ("/dev/null", "/dev/null", 0, b"", b""),
        ("/dev/full", "/dev/full", 32, report(223), b"")):
    try:
        p = subprocess.run([velmoran, "data.txt", output],
                           stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=120)
        tally.check(what + ": exit status and report", (status, err),
                    (p.returncode, p.stderr))
        tally.check_that(what + f": standard output ({len(p.stdout)} bytes)",
                         p.stdout == out)
    except subprocess.TimeoutExpired:
        tally.check_that(what + ": the run did not end", False)
    check_no_leftovers(what)

sys.exit(tally.finish())
