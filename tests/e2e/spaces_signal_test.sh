#!/usr/bin/env bash
# spaces stopped by SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGUSR1 at random
# moments of a copy, many times: it ends with 1, the output holding every
# line copied so far, each whole (or with 0 and the whole copy, when it had
# finished).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${SPACES:-}" ]]; then
  echo "spaces not built: skipped"
  exit 0
fi
make_work_dir
cd "$work"
RUNS=${RUNS:-30}

python3 - "$SPACES" "$RUNS" "$here" <<'EOF' >summary.txt
import os, random, signal, subprocess, sys, time
spaces, runs = sys.argv[1], int(sys.argv[2])
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3])
from signal_run import signal_run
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
failures, ends, partial = [], {"0": 0, "1": 0}, 0
deadline = time.monotonic() + 50
for run in range(runs):
    if time.monotonic() > deadline:
        failures.append(f"out of time after {run} runs")
        break
    sig = r.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                    signal.SIGQUIT, signal.SIGUSR1])
    delay = r.uniform(0, 0.15)
    if os.path.exists("out.txt"):
        os.unlink("out.txt")
    what = f"run {run}: {sig.name} after {delay:.3f}s"
    ended = signal_run([spaces], "keys", sig, delay, stdout=subprocess.PIPE)
    if ended is None:
        failures.append(f"{what}: no end")
        continue
    code, out, err = ended
    if code not in (0, 1):
        failures.append(f"{what}: exit {code}")
        continue
    ends[str(code)] += 1
    if out or err:
        failures.append(f"{what}: wrote {out[:80]!r} {err[:80]!r}")
    got = open("out.txt", "rb").read() if os.path.exists("out.txt") else None
    if code == 0 and got != want:
        failures.append(f"{what}: exit 0 with {len(got or b'')} of {len(want)} bytes")
    if code == 1 and got is not None:
        if got != want[:len(got)] or (got and not got.endswith(b"\r\n")):
            failures.append(f"{what}: the output is not the copy's first whole lines ({len(got)} bytes)")
        partial += 0 < len(got) < len(want)
print(f"runs {runs} broken {ends['1']} finished {ends['0']} mid-copy {partial}")
for f in failures:
    print("FAIL " + f)
EOF
check "signal runs" 0 "$?"
cat summary.txt
check "every run ended as it should" "" "$(grep '^FAIL' summary.txt)"
mid=$(awk '/^runs/ {print $8}' summary.txt)
check_that "no copy was stopped in its middle" test "$mid" -gt 0

finish
