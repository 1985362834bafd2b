"""The end-to-end tests written in Python: the same two ways to assert as
lib.sh (check: count a failure and go on; require: stop at once), a work
directory of their own, and one run of a signal test."""
import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The signals the programs catch, each of which ends a run.
ENDING_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                  signal.SIGQUIT, signal.SIGUSR1, signal.SIGXCPU]


class Tally:
    """Counts checks; finish() prints "N passed, N failed" and gives the
    script's exit status."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check_that(self, what, holds):
        if holds:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL: {what}", file=sys.stderr)
        return holds

    def check(self, what, expected, actual):
        return self.check_that(f"{what}: expected [{expected}], got [{actual}]",
                               expected == actual)

    def require_that(self, what, holds):
        if not self.check_that(what, holds):
            sys.exit(self.finish())

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1


def timed_runs(tally, runs, seconds=50):
    """The numbers of the runs, 0 to runs - 1, while the time lasts; running
    out of it is a failure."""
    deadline = time.monotonic() + seconds
    for run in range(runs):
        if not tally.check_that(f"out of time after {run} runs",
                                time.monotonic() <= deadline):
            return
        yield run


def enter_work_dir():
    """Makes a fresh directory the current one; it is removed at the end."""
    work = tempfile.mkdtemp(prefix="taglines-e2e-", dir="/tmp")
    atexit.register(shutil.rmtree, work, ignore_errors=True)
    os.chdir(work)
    return work


def program(name):
    """The path of a built program from its environment variable; exits
    with a skip notice when the build has none."""
    path = os.environ.get(name, "")
    if not path:
        print(f"{name} not set: skipped")
        sys.exit(0)
    return path

_CATCHING = sum(1 << (s - 1) for s in ENDING_SIGNALS)


def handlers_installed(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & _CATCHING == _CATCHING
    except OSError:
        pass
    return False


def default_signals():
    """Every signal at its default in the child, as a program started from
    a terminal has them, whatever this process was started with."""
    for sig in signal.valid_signals():
        if sig not in (signal.SIGKILL, signal.SIGSTOP):
            try:
                signal.signal(sig, signal.SIG_DFL)
            except (OSError, ValueError):
                pass


def signal_run(argv, keys, sig, delay, stdout=None):
    """Runs argv with the file `keys` as standard input, sends `sig` `delay`
    seconds after its handlers are in (or it ended), and waits up to 20 s.
    Returns (returncode, stdout, stderr), or None when it did not end (it is
    killed then)."""
    p = subprocess.Popen(argv, stdin=open(keys, "rb"), stdout=stdout,
                         stderr=subprocess.PIPE, preexec_fn=default_signals)
    end = time.monotonic() + 10
    while (not handlers_installed(p.pid) and p.poll() is None and
           time.monotonic() < end):
        time.sleep(0.0005)
    time.sleep(delay)
    try:
        os.kill(p.pid, sig)
    except ProcessLookupError:
        pass
    try:
        out, err = p.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return None
    return p.returncode, out, err


def checked_signal_run(tally, what, argv, keys, sig, delay, codes,
                       stdout=None):
    """signal_run with its end checked: (returncode, stdout, stderr) when
    the program ended with one of `codes`, else None."""
    ended = signal_run(argv, keys, sig, delay, stdout)
    if not tally.check_that(f"{what}: no end", ended is not None):
        return None
    code, _, err = ended
    if not tally.check_that(f"{what}: exit {code}, {err[:80]!r}", code in codes):
        return None
    return ended
