#!/usr/bin/env bash
# spaces with inputs and outputs that are not plain files, and at the
# limits of the process: an input of NUL bytes that never ends, an output
# FIFO whose reader does not read or goes away, a closed standard output, a
# file-size limit, and in a terminal the counter while a FIFO input pauses.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/check.sh"
if [[ -z "${SPACES:-}" ]]; then
  echo "spaces not built: skipped"
  exit 0
fi
make_work_dir
cd "$work"

report() { printf '\r\n%s in module SPACES   at address %s\r\n' "$1" "$2"; }

# The copy of a 1 MB input, and the input.
python3 - <<'EOF'
lines = [("line %d" % i).encode() for i in range(80000)]
open("in.txt", "wb").write(b"".join(l + b"   \r\n" for l in lines))
open("want.txt", "wb").write(b"".join(l + b"\r\n" for l in lines))
EOF

# The runs without a terminal; each failure is a line "FAIL ...".
python3 - "$SPACES" <<'EOF' >summary.txt
import array, atexit, fcntl, os, select, signal, subprocess, sys, termios, time

# A copy the checks gave up on is not left running after the test.
started = []
atexit.register(lambda: [q.kill() for q in started if q.poll() is None])
spaces = sys.argv[1]
failures = []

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
            failures.append(f"{what}: never came")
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
        failures.append(f"{what}: SIGTERM did not end the copy")
        p.kill()
        p.communicate()
        return
    if p.returncode != 1:
        failures.append(f"{what}: exit {p.returncode}")
    if out or err:
        failures.append(f"{what}: wrote {out[:80]!r} {err[:80]!r}")

# Inputs of NUL bytes make no line: the copy still ends at a signal.
inputs = ["/dev/zero"]
if subprocess.run(["truncate", "-s", "64G", "sparse"]).returncode == 0:
    inputs.append("sparse")
for name in inputs:
    what = f"{name} as the input"
    p = start(f"{name}\rzero.out\r".encode())
    if until(what + ", copying", lambda: bytes_read(p) > 4 << 20, p):
        ends_as_a_break(what, p)
    if os.path.getsize("zero.out") != 0:
        failures.append(f"{what}: the output is not empty")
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
if not got or got != want[:len(got)]:
    failures.append(f"{what}: the reader got {len(got)} bytes, not the copy's start")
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
copy = open("hup.out", "rb").read()
if p.returncode != 0 or copy != b"first\r\nsecond\r\n":
    failures.append(f"{what}: exit {p.returncode}, {copy!r}")

# An output FIFO whose reader has gone, and a closed standard output: the
# failure report of the write (or nothing where it cannot go), exit 1.
os.mkfifo("gone")
p = start(b"in.txt\rgone\r")
os.close(os.open("gone", os.O_RDONLY))  # opens once spaces has, then leaves
out, err = p.communicate(timeout=20)
exp = "\r\nDevice I/O error in module SPACES   at address 1C4E:0163\r\n".encode()
if (p.returncode, out) != (1, exp):
    failures.append(f"a FIFO output whose reader left: exit {p.returncode}, {out!r}")
r, w = os.pipe()
os.close(r)
p = start(b"missing\rnew\r", stdout=w)
os.close(w)
p.communicate(timeout=20)
if p.returncode != 1:
    failures.append(f"a report to a closed standard output: exit {p.returncode}")

for f in failures:
    print("FAIL " + f)
EOF
expect_eq "stream runs" 0 "$?"
cat summary.txt
expect_eq "every stream run ended as it should" "" "$(grep '^FAIL' summary.txt)"

# A file-size limit below the copy's size: "Disk full", exit 1, and the
# output holds the start of the copy.
(
  ulimit -f 256
  printf 'in.txt\rlimited.txt\r' | setsid -w "$SPACES" >stdout 2>stderr
)
expect_eq "file-size limit: exit status" 1 "$?"
expect_same_file "file-size limit: report" <(report "Disk full" 1C4E:0163) stdout
expect_eq "file-size limit: output size" $((256 * 1024)) "$(stat -c %s limited.txt)"
expect_eq "file-size limit: output is the copy's start" "" \
  "$(cmp -n $((256 * 1024)) want.txt limited.txt)"

# In a terminal: two lines from a FIFO, then a pause. The counter shows
# the second line while spaces waits; SIGTERM then ends the copy with
# *Break* and both lines written.
if command -v tmux >/dev/null; then
  source "$here/lib.sh"  # its fail stops the test at once
  tmux_init
  trap 'tmux_cleanup; rm -rf "$work"' EXIT
  mkfifo "$T_DIR/feed"
  tmux_start "$SPACES"
  wait_cursor 10 38
  send_text "$T_DIR/feed"
  send_keys Enter
  wait_cursor 12 39
  send_text "$T_DIR/paused.txt"
  send_keys Enter
  exec 6>"$T_DIR/feed"
  printf 'one  \r\ntwo  \r\n' >&6
  wait_row_is 8 "         RECORD NUMBER:       2"
  kill -TERM "$(program_pid)"
  wait_for "*Break*"
  for _ in $(seq 40); do
    send_keys Enter
    _exited && break
    sleep 0.1
  done
  expect_eq "terminal: status after SIGTERM" 1 "$(wait_exit)"
  exec 6>&-
  expect_same_file "terminal: the lines read are written" \
    <(printf 'one\r\ntwo\r\n') "$T_DIR/paused.txt"
fi

finish
