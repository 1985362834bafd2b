"""velmoran stopped by SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and SIGXCPU
at random moments of a sort, many times: it ends with 64 (or 0 when it had
finished, with the whole output right), and an interrupted sort of a file
onto itself leaves that file whole: the original, or the complete sorted
records."""
import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_lib import (ENDING_SIGNALS, Tally, checked_signal_run,
                     enter_work_dir, timed_runs)

velmoran = os.environ["VELMORAN"]
runs = int(os.environ.get("RUNS", "30"))
os.environ.pop("TMP", None)
enter_work_dir()
tally = Tally()

r = random.Random(int(os.environ.get("SEED", "5")))
alphabet = [chr(c) for c in range(0x21, 0x7f)] + [" "] * 10
lines = []
for _ in range(600000):
    line = "".join(r.choice(alphabet) for _ in range(r.randint(1, 40))).rstrip() or "x"
    lines.append(line.encode() + b"\r\n")
original = b"".join(lines)
with open("IN.TXT", "wb") as f:
    f.write(original)
want = subprocess.run(["sort", "-s"], input=original, capture_output=True,
                      env={"LC_ALL": "C"}, check=True).stdout
ends, in_sort = {0: 0, 64: 0}, 0
for run in timed_runs(tally, runs):
    same = run % 2 == 1
    sig = r.choice(ENDING_SIGNALS)
    delay = r.uniform(0, 0.25)
    for name in os.listdir("."):
        if name.startswith("$SORT") or name.startswith(".") or name in ("OUT.TXT", "keys"):
            os.unlink(name)
    if same:
        with open("SAME.TXT", "wb") as f:
            f.write(original)
    keys = b"SAME.TXT\tSAME.TXT\r" if same else b"IN.TXT\tOUT.TXT\r"
    # The keys are all there at the start: the signal meets the sort (or,
    # rarely, the last moment of the form).
    with open("keys", "wb") as f:
        f.write(keys)
    what = f"run {run} ({'same file' if same else 'two files'}): {sig.name} after {delay:.3f}s"
    ended = checked_signal_run(tally, what, [velmoran], "keys", sig, delay,
                               (0, 64))
    if ended is None:
        continue
    code, _, err = ended
    ends[code] += 1
    tally.check(f"{what}: report", b"", err)
    result = open("SAME.TXT" if same else "OUT.TXT", "rb").read() if code == 0 or same else None
    if code == 0:
        tally.check_that(f"{what}: exit 0 with a wrong output ({len(result)} bytes)",
                         result == want)
        left = [n for n in os.listdir(".") if n.startswith("$SORT")]
        tally.check(f"{what}: work files left", [], left)
    if code == 64 and same:
        tally.check_that(f"{what}: the file is neither the original nor sorted ({len(result)} bytes)",
                         result in (original, want))
        strays = [n for n in os.listdir(".") if n.startswith(".")]
        tally.check(f"{what}: left", [], strays)
    # A sort stopped by an interrupt leaves its named work files.
    in_sort += code == 64 and os.path.exists("$SORTA$.TMP")
print(f"runs {runs} interrupted {ends[64]} finished {ends[0]} in-sort {in_sort}")
tally.check_that("no sort was interrupted while it ran", in_sort > 0)
sys.exit(tally.finish())
