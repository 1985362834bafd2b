# Small assertions for the end-to-end tests; source it. Each test script
# ends with `finish`, which prints the tally and fails when anything failed.

passed=0
failed=0

# A job started with & from a script has SIGINT and SIGQUIT ignored, and a
# program leaves a signal it was started with ignored alone. A program the
# test sends signals to is started as "${at_default[@]}" PROGRAM ...: every
# signal at its default, as from a terminal (env execs it, so $! is the
# program itself).
at_default=(env --default-signal)

pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*" >&2
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [[ "$2" == "$3" ]]; then pass; else fail "$1: expected [$2], got [$3]"; fi
}

# expect_same_file WHAT EXPECTED_FILE ACTUAL_FILE
expect_same_file() {
  if cmp -s "$2" "$3"; then pass; else
    fail "$1: $3 differs from $2"
    cmp "$2" "$3" >&2 || true
  fi
}

expect_exists() { if [[ -e "$2" ]]; then pass; else fail "$1: $2 missing"; fi; }
expect_absent() { if [[ ! -e "$2" ]]; then pass; else fail "$1: $2 exists"; fi; }

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.02
  done
}

# A fresh directory for the test, removed at the end.
make_work_dir() {
  work=$(mktemp -d /tmp/taglines-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
}

# tag_lines FILE COUNT SEED [MAXLEN [REPEATED]]: printable lines of 1 to
# MAXLEN (80) characters, CR LF ended, no trailing blanks, about REPEATED
# (0.1) of them repeats of earlier lines.
tag_lines() {
  python3 - "$@" <<'EOF'
import random, sys
path, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
maxlen = int(sys.argv[4]) if len(sys.argv) > 4 else 80
repeated = float(sys.argv[5]) if len(sys.argv) > 5 else 0.1
r = random.Random(seed)
alphabet = [chr(c) for c in range(0x21, 0x7f)] + [' '] * 10
out, seen = [], []
for _ in range(count):
    if seen and r.random() < repeated:
        line = r.choice(seen)
    else:
        line = ''.join(r.choice(alphabet) for _ in range(r.randint(1, maxlen))).rstrip() or 'x'
        seen.append(line)
    out.append(line + '\r\n')
open(path, 'w', newline='').write(''.join(out))
EOF
}

finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
