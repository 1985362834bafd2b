#!/usr/bin/env bash
# Files the programs must leave alone: one another program holds with
# flock(1), and one that has no write permission bit (as root too).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
make_work_dir
unset TMP

expected_report() { printf '\r\nRun time error number: %s \r\n' "$1" | od -An -c | tr -s ' '; }
spaces_report() { printf '\r\n%s in module SPACES   at address 1C4E:00A5\r\n' "$1" | od -An -c | tr -s ' '; }

# velmoran_run KEYS: sets status and err.
velmoran_run() {
  printf "$1" | "$VELMORAN" 2>err.txt
  status=$?
  err=$(od -An -c err.txt | tr -s ' ')
}
# spaces_run KEYS: sets out (its report).
spaces_run() {
  printf "$1" | setsid -w "$SPACES" >out.txt 2>/dev/null
  out=$(od -An -c out.txt | tr -s ' ')
}

printf 'b\r\na\r\n' >IN.TXT

# --- an output another program holds with flock(1): in use, unchanged
printf 'held\r\n' >HELD.TXT
export VELMORAN
flock HELD.TXT bash -c 'printf "IN.TXT\tHELD.TXT\r" | "$VELMORAN" 2>err.txt'
check "velmoran, flock held output: status" 32 "$?"
check "velmoran, flock held output: report" "$(expected_report 065)" "$(od -An -c err.txt | tr -s ' ')"
check "velmoran, flock held output: unchanged" held "$(tr -d '\r\n' <HELD.TXT)"
# The input held by another program for writing: in use as well.
flock HELD.TXT bash -c 'printf "HELD.TXT\tOUT.TXT\r" | "$VELMORAN" 2>err.txt'
check "velmoran, flock held input: report" "$(expected_report 065)" "$(od -An -c err.txt | tr -s ' ')"
check_that "velmoran, flock held input: no output" test ! -e OUT.TXT

if [[ -n "${SPACES:-}" ]]; then
  export SPACES
  flock HELD.TXT bash -c 'printf "IN.TXT\rHELD.TXT\r" | setsid -w "$SPACES" >out.txt 2>/dev/null'
  check "spaces, flock held output: report" "$(spaces_report 'Permission denied')" "$(od -An -c out.txt | tr -s ' ')"
  check "spaces, flock held output: unchanged" held "$(tr -d '\r\n' <HELD.TXT)"
fi

# --- an output with no write permission bit: read-only for every user
printf 'keep\r\n' >RO.TXT
chmod 444 RO.TXT
velmoran_run 'IN.TXT\tRO.TXT\r'
check "velmoran, 0444 output: status" 32 "$status"
check "velmoran, 0444 output: report" "$(expected_report 065)" "$err"
check "velmoran, 0444 output: unchanged" keep "$(tr -d '\r\n' <RO.TXT)"
velmoran_run 'RO.TXT\tRO.TXT\r'
check "velmoran, 0444 file onto itself: report" "$(expected_report 065)" "$err"
check "velmoran, 0444 file onto itself: unchanged" keep "$(tr -d '\r\n' <RO.TXT)"
if [[ -n "${SPACES:-}" ]]; then
  spaces_run 'IN.TXT\rRO.TXT\r'
  check "spaces, 0444 output: report" "$(spaces_report 'Path/File access error')" "$out"
  check "spaces, 0444 output: unchanged" keep "$(tr -d '\r\n' <RO.TXT)"
fi

finish
