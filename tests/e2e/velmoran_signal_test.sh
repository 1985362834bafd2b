#!/usr/bin/env bash
# velmoran stopped by SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGUSR1 at random
# moments of a sort, many times: it ends with 64 (or 0 when it had finished,
# with the whole output right), and an interrupted sort of a file onto
# itself leaves that file whole: the original, or the complete sorted
# records.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
: "${VELMORAN:?}"
make_work_dir
cd "$work"
unset TMP
RUNS=${RUNS:-30}

python3 - "$VELMORAN" "$RUNS" "$here" <<'EOF' >summary.txt
import os, random, signal, subprocess, sys, time
velmoran, runs = sys.argv[1], int(sys.argv[2])
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3])
from signal_run import signal_run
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
failures, ends, in_sort = [], {"0": 0, "64": 0}, 0
deadline = time.monotonic() + 50
for run in range(runs):
    if time.monotonic() > deadline:
        failures.append(f"out of time after {run} runs")
        break
    same = run % 2 == 1
    sig = r.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                    signal.SIGQUIT, signal.SIGUSR1])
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
    ended = signal_run([velmoran], "keys", sig, delay)
    if ended is None:
        failures.append(f"{what}: no end")
        continue
    code, _, err = ended
    if code not in (0, 64):
        failures.append(f"{what}: exit {code}, {err!r}")
        continue
    ends[str(code)] += 1
    if err:
        failures.append(f"{what}: reported {err!r}")
    result = open("SAME.TXT" if same else "OUT.TXT", "rb").read() if code == 0 or same else None
    if code == 0 and result != want:
        failures.append(f"{what}: exit 0 with a wrong output ({len(result)} bytes)")
    if code == 64 and same and result not in (original, want):
        failures.append(f"{what}: the file is neither the original nor sorted ({len(result)} bytes)")
    if code == 64 and same:
        strays = [n for n in os.listdir(".") if n.startswith(".")]
        if strays:
            failures.append(f"{what}: left {strays}")
    if code == 0:
        left = [n for n in os.listdir(".") if n.startswith("$SORT")]
        if left:
            failures.append(f"{what}: work files left {left}")
    # A sort stopped by an interrupt leaves its named work files.
    in_sort += code == 64 and os.path.exists("$SORTA$.TMP")
print(f"runs {runs} interrupted {ends['64']} finished {ends['0']} in-sort {in_sort}")
for f in failures:
    print("FAIL " + f)
EOF
check "signal runs" 0 "$?"
cat summary.txt
check "every run ended as it should" "" "$(grep '^FAIL' summary.txt)"
in_sort=$(awk '/^runs/ {print $8}' summary.txt)
check_that "no sort was interrupted while it ran" test "$in_sort" -gt 0

finish
