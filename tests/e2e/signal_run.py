"""One run of a signal test: the program started, signalled once it catches
SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGUSR1, and waited for."""
import os
import signal
import subprocess
import time

_CATCHING = sum(1 << (s - 1) for s in (signal.SIGINT, signal.SIGTERM,
                                        signal.SIGHUP, signal.SIGQUIT,
                                        signal.SIGUSR1))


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
