"""spaces with inputs and outputs that are not plain files, and at the
limits of the process: an input of NUL bytes that never ends, an output FIFO
whose reader does not read or goes away, a closed standard output, a
file-size limit and an address-space limit; the lines of a FIFO input that
pauses reach the output while it waits. (The counter while a FIFO input
pauses is in the terminal test.)"""
import array
import atexit
import fcntl
import os
import resource
import select
import signal
import subprocess
import sys
import termios
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_lib import Tally, enter_work_dir, program

spaces = program("SPACES")
enter_work_dir()
tally = Tally()


def report(message, address):
    return f"\r\n{message} in module SPACES   at address {address}\r\n".encode()


# The copy of a 1 MB input, and the input.
lines = [("line %d" % i).encode() for i in range(80000)]
open("in.txt", "wb").write(b"".join(l + b"   \r\n" for l in lines))
want_copy = b"".join(l + b"\r\n" for l in lines)
open("want.txt", "wb").write(want_copy)


# A copy the checks gave up on is not left running after the test.
started = []
atexit.register(lambda: [q.kill() for q in started if q.poll() is None])


def start(keys, stdout=subprocess.PIPE, preexec_fn=None):
    r, w = os.pipe()
    os.write(w, keys)
    os.close(w)
    p = subprocess.Popen([spaces], stdin=r, stdout=stdout,
                         stderr=subprocess.PIPE, start_new_session=True,
                         preexec_fn=preexec_fn)
    started.append(p)
    os.close(r)
    return p

def until(what, cond, p):
    end = time.monotonic() + 10
    while not cond():
        if p.poll() is not None or time.monotonic() > end:
            tally.check_that(f"{what}: never came", False)
            return False
        time.sleep(0.01)
    return True

def in_syscall(p, number):
    try:
        return open(f"/proc/{p.pid}/syscall").read().split()[0] == str(number)
    except OSError:
        return False

def bytes_read(p):
    for line in open(f"/proc/{p.pid}/io"):
        if line.startswith("rchar:"):
            return int(line.split()[1])
    return 0

def ends_as_a_break(what, p):
    p.terminate()
    try:
        out, err = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        tally.check_that(f"{what}: SIGTERM did not end the copy", False)
        p.kill()
        p.communicate()
        return
    tally.check(f"{what}: exit status", 1, p.returncode)
    tally.check_that(f"{what}: wrote {out[:80]!r} {err[:80]!r}", not out and not err)

# Inputs of NUL bytes make no line: the copy still ends at a signal.
inputs = ["/dev/zero"]
if subprocess.run(["truncate", "-s", "64G", "sparse"]).returncode == 0:
    inputs.append("sparse")
for name in inputs:
    what = f"{name} as the input"
    p = start(f"{name}\rzero.out\r".encode())
    if until(what + ", copying", lambda: bytes_read(p) > 4 << 20, p):
        ends_as_a_break(what, p)
    tally.check(f"{what}: output size", 0, os.path.getsize("zero.out"))
    os.unlink("zero.out")
if os.path.exists("sparse"):
    os.unlink("sparse")

# An output FIFO whose reader never reads: the write waits, and a signal
# ends it. The reader gets the start of the copy.
os.mkfifo("stuck")
reader = os.open("stuck", os.O_RDWR | os.O_NONBLOCK)
p = start(b"in.txt\rstuck\r")
what = "a FIFO output nobody reads"
def pipe_full():
    held = array.array("i", [0])
    fcntl.ioctl(reader, termios.FIONREAD, held)
    return held[0] >= fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ)
if until(what + ", waiting to write",
         lambda: pipe_full() and (in_syscall(p, 271) or in_syscall(p, 1)), p):
    ends_as_a_break(what, p)
got = b""
while select.select([reader], [], [], 0)[0]:
    got += os.read(reader, 1 << 16)
want = open("want.txt", "rb").read()
tally.check_that(f"{what}: the reader got {len(got)} bytes, not the copy's start",
                 got and got == want[:len(got)])
os.close(reader)

# Started with SIGHUP ignored, as by nohup: a SIGHUP while the copy waits
# for more input leaves it running, and it copies every line.
os.mkfifo("hup.fifo")
p = start(b"hup.fifo\rhup.out\r",
          preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
feed = os.open("hup.fifo", os.O_WRONLY)
os.write(feed, b"first  \r\n")
what = "SIGHUP to a copy started with it ignored"
if until(what + ", waiting for input", lambda: os.path.exists("hup.out") and
         (in_syscall(p, 271) or in_syscall(p, 0)), p):
    p.send_signal(signal.SIGHUP)
os.write(feed, b"second \r\n")
os.close(feed)
out, err = p.communicate(timeout=20)
tally.check(what + ": exit", 0, p.returncode)
tally.check(what + ": the copy", b"first\r\nsecond\r\n",
            open("hup.out", "rb").read())

# A FIFO input that pauses: the lines read so far are in the output while
# the copy waits for more, to a file (written by the writer thread when
# there are cores for it) and to a pipe, before the writer's end closes.
os.mkfifo("slow.fifo")
for what, args, to_pipe in (
        ("a paused FIFO input copied to a file", ["slow.fifo", "slow.out"], False),
        ("a paused FIFO input copied to a pipe", ["slow.fifo", "-"], True)):
    p = subprocess.Popen([spaces, "-q"] + args, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE if to_pipe else subprocess.DEVNULL,
                         stderr=subprocess.PIPE, start_new_session=True)
    started.append(p)
    feed = os.open("slow.fifo", os.O_WRONLY)
    os.write(feed, b"first  \r\nsecond \r\n")
    got = b""
    def output_so_far():
        global got
        if to_pipe:
            while select.select([p.stdout], [], [], 0)[0]:
                chunk = os.read(p.stdout.fileno(), 1 << 16)
                if not chunk:
                    break
                got += chunk
        elif os.path.exists("slow.out"):
            got = open("slow.out", "rb").read()
        return got == b"first\r\nsecond\r\n"
    until(what + ", the first lines while the input waits", output_so_far, p)
    os.write(feed, b"third\r\n")
    os.close(feed)
    out, err = p.communicate(timeout=20)
    if to_pipe:
        got += out
    else:
        got = open("slow.out", "rb").read()
    tally.check(what + ": exit status", 0, p.returncode)
    tally.check(what + ": the copy", b"first\r\nsecond\r\nthird\r\n", got)

# An output FIFO whose reader has gone, and a closed standard output: the
# failure report of the write (or nothing where it cannot go), exit 1.
os.mkfifo("gone")
p = start(b"in.txt\rgone\r")
os.close(os.open("gone", os.O_RDONLY))  # opens once spaces has, then leaves
out, err = p.communicate(timeout=20)
tally.check("a FIFO output whose reader left: exit status and report",
            (1, report("Device I/O error", "1C4E:0163")), (p.returncode, out))
r, w = os.pipe()
os.close(r)
p = start(b"missing\rnew\r", stdout=w)
os.close(w)
p.communicate(timeout=20)
tally.check("a report to a closed standard output: exit status", 1, p.returncode)

# A file-size limit below the copy's size: "Disk full", exit 1, and the
# output holds the start of the copy.
def limit_file_size():
    os.setsid()
    resource.setrlimit(resource.RLIMIT_FSIZE, (256 * 1024, 256 * 1024))


p = subprocess.run([spaces], input=b"in.txt\rlimited.txt\r",
                   capture_output=True, preexec_fn=limit_file_size, timeout=60)
tally.check("file-size limit: exit status", 1, p.returncode)
tally.check("file-size limit: report", report("Disk full", "1C4E:0163"), p.stdout)
limited = open("limited.txt", "rb").read()
tally.check("file-size limit: output size", 256 * 1024, len(limited))
tally.check_that("file-size limit: output is the copy's start",
                 limited == want_copy[:256 * 1024])


# An address-space limit: from the smallest limit under which the copy
# runs at all, every larger one gives the whole copy. Where the limit leaves
# no room for the output's writer thread or its blocks, the copy is made on
# one thread, never failed. (A sanitizer's build, which needs far more room
# to start, is not tested here.)
def copy_under(limit):
    def limit_memory():
        os.setsid()
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    if os.path.exists("spaced.txt"):
        os.remove("spaced.txt")
    p = subprocess.run([spaces], input=b"in.txt\rspaced.txt\r",
                       capture_output=True, preexec_fn=limit_memory, timeout=60)
    return p.returncode == 0 and open("spaced.txt", "rb").read() == want_copy


mb = 1024 * 1024
smallest = next((m for m in range(4, 64) if copy_under(m * mb)), None)
if smallest is not None:
    failed = [m for m in range(smallest, smallest + 24) if not copy_under(m * mb)]
    tally.check("address-space limit: limits (MB) under which the copy failed",
                [], failed)

sys.exit(tally.finish())
