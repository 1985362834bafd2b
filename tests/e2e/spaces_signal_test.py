"""spaces stopped by SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and SIGXCPU
at random moments of a copy, many times: it ends with 1, the output holding
every line copied so far, each whole (or with 0 and the whole copy, when it had
finished)."""
import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_lib import (ENDING_SIGNALS, Tally, checked_signal_run,
                     enter_work_dir, program, timed_runs)

spaces = program("SPACES")
runs = int(os.environ.get("RUNS", "30"))
enter_work_dir()
tally = Tally()

r = random.Random(int(os.environ.get("SEED", "7")))
alphabet = [chr(c) for c in range(0x21, 0x7f)] + [" ", "\t"] * 5
block_in, block_out = [], []
for _ in range(50000):
    text = "".join(r.choice(alphabet) for _ in range(r.randint(0, 40))).rstrip(" ")
    block_in.append(text + " " * r.randint(0, 6) + "\r\n")
    block_out.append(text + "\r\n")
block_in = "".join(block_in).encode()
block_out = "".join(block_out).encode()
copies = 100  # about 120 MB
with open("in.txt", "wb") as f:
    for _ in range(copies):
        f.write(block_in)
want = block_out * copies
with open("keys", "wb") as f:
    f.write(b"in.txt\rout.txt\r")
ends, partial = {0: 0, 1: 0}, 0
for run in timed_runs(tally, runs):
    sig = r.choice(ENDING_SIGNALS)
    delay = r.uniform(0, 0.15)
    if os.path.exists("out.txt"):
        os.unlink("out.txt")
    what = f"run {run}: {sig.name} after {delay:.3f}s"
    ended = checked_signal_run(tally, what, [spaces], "keys", sig, delay,
                               (0, 1), stdout=subprocess.PIPE)
    if ended is None:
        continue
    code, out, err = ended
    ends[code] += 1
    tally.check_that(f"{what}: wrote {out[:80]!r} {err[:80]!r}", not out and not err)
    got = open("out.txt", "rb").read() if os.path.exists("out.txt") else None
    if code == 0:
        tally.check_that(f"{what}: exit 0 with {len(got or b'')} of {len(want)} bytes",
                         got == want)
    if code == 1 and got is not None:
        tally.check_that(f"{what}: the output is not the copy's first whole lines ({len(got)} bytes)",
                         got == want[:len(got)] and (not got or got.endswith(b"\r\n")))
        partial += 0 < len(got) < len(want)
print(f"runs {runs} broken {ends[1]} finished {ends[0]} mid-copy {partial}")
tally.check_that("no copy was stopped in its middle", partial > 0)
sys.exit(tally.finish())
