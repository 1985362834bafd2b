#!/usr/bin/env bash
# velmoran at the file-size limit and under the signals that are not
# the keyboard's: a file-size limit below the output's size, SIGQUIT and
# SIGPIPE during a sort, and a closed standard error for the report.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
: "${VELMORAN:?}"
make_work_dir
unset TMP

expected_report() { printf '\r\nRun time error number: %s \r\n' "$1"; }
# Nothing the sort makes is left: no work file, no hidden copy.
expect_no_leftovers() {
  check "$1: files left" "" "$(ls -A | grep -vxE '(data|small|big|want|want-big|err)[.]txt|keys|OUT.TXT|SAME.TXT' || true)"
}

tag_lines data.txt 100000 3
LC_ALL=C sort -s data.txt >want.txt
head -c 2000 data.txt | sed '$d' >small.txt

# A file-size limit: the write that would pass it fails, and the sort ends
# with the report (007 when the last block is written by the close, 223 for
# a block written while sorting), exit 32, no work file left. The file
# sorted onto itself keeps its original bytes.
for c in "1 SMALL.TXT OUT.TXT 007" "1024 DATA.TXT OUT.TXT 223" \
  "4096 SAME.TXT SAME.TXT 223"; do
  read -r limit in out number <<<"$c"
  what="file-size limit of $limit KB, $in into $out"
  rm -f OUT.TXT
  cp data.txt SAME.TXT
  printf '%s\t%s\r' "$in" "$out" >keys
  (
    ulimit -f "$limit"
    "$VELMORAN" <keys 2>err.txt
  )
  check "$what: exit status" 32 "$?"
  check_file "$what: report" <(expected_report "$number") err.txt
  check_file "$what: the input is unchanged" data.txt SAME.TXT
  expect_no_leftovers "$what"
done

# SIGQUIT during a sort ends it as the other interrupt signals do: 64,
# the claim file left; SIGPIPE is ignored: the sort completes; so is SIGHUP
# when the program was started with it ignored, by nohup. The input is
# large enough for the sort to last while the signal comes.
for _ in 1 2 3 4 5 6 7 8; do cat data.txt; done >big.txt
LC_ALL=C sort -s big.txt >want-big.txt
for c in "QUIT 64" "PIPE 0" "HUP 0 nohup"; do
  read -r sig status start <<<"$c"
  rm -f OUT.TXT '$SORT'*
  printf 'BIG.TXT\tOUT.TXT\r' >keys
  "${at_default[@]}" $start "$VELMORAN" <keys 2>err.txt &
  runner=$!
  check_that "SIG$sig: the sort never started" wait_until 20 test -e '$SORTA$.TMP'
  kill -"$sig" "$runner"
  wait "$runner"
  check "SIG$sig during a sort: exit status" "$status" "$?"
  check "SIG$sig during a sort: report" "" "$(cat err.txt)"
  if [[ $status == 64 ]]; then
    check_that "SIG$sig during a sort: the claim file stays" test -e '$SORTA$.TMP'
  else
    check_file "SIG$sig during a sort: the output" want-big.txt OUT.TXT
    expect_no_leftovers "SIG$sig during a sort"
  fi
done
rm -f '$SORT'*

# The report written to a pipe whose reader has gone: still exit 32.
printf 'MISSING.TXT\tOUT.TXT\r' >keys
python3 - "$VELMORAN" <<'EOF'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
code = subprocess.run([sys.argv[1]], stdin=open("keys", "rb"), stderr=w).returncode
sys.exit(0 if code == 32 else 1)
EOF
check "report to a closed standard error: exit 32" 0 "$?"

finish
