# Small assertions for the end-to-end tests; source it. Each test script
# ends with `finish`, which prints the tally and fails when anything failed.

passed=0
failed=0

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

finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
