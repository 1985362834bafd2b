#!/usr/bin/env bash
# velmoran writing its output under the file-size limit (ulimit -f in a
# subshell, which holds for root too): the sort ends with 32 and the report
# of the write that failed, and the output keeps whole lines only: it ends
# with CR LF and is the start of the sorted input. The limit is met while
# the records go out (223), and by the last write of a small output at the
# close (007).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
make_work_dir
mkdir tmp
export TMP=$work/tmp

"${GEN_CORPUS:?}" --words 100000 20240601 >big.txt
head -c 20000 big.txt | sed -n '$!p' >small.txt
LC_ALL=C sort -s big.txt >want-big.txt
LC_ALL=C sort -s small.txt >want-small.txt

# limited KB INPUT NUMBER: sorts INPUT into out.txt under a file-size limit
# of KB kilobytes; the run fails with NUMBER.
limited() {
  local kb=$1 in=$2 number=$3 what="$2 under ulimit -f $1"
  rm -f out.txt
  (ulimit -f "$kb" && exec "$VELMORAN" -q "$in" out.txt) 2>err.txt
  check "$what: exit status" 32 "$?"
  check "$what: report" "Run time error number: $number " \
    "$(tr -d '\r\n' <err.txt)"
  local size
  size=$(stat -c %s out.txt)
  check_that "$what: within the limit ($size bytes)" test "$size" -le $((kb * 1024))
  check_that "$what: some lines kept ($size bytes)" test "$size" -gt 0
  check "$what: ends with a line end" '0d0a' "$(tail -c 2 out.txt | od -An -tx1 | tr -d ' \n')"
  check_file "$what: the start of the sorted input" \
    <(head -c "$size" "want-${in%.txt}.txt") out.txt
  check "$what: work files left" "" "$(ls -A tmp)"
}

# Limits that end inside a block, on a block boundary and inside a piece.
for kb in 1001 1024 1300; do
  limited "$kb" big.txt 223
done
# Just short of the small output: its last block, written at the close,
# is the one that fails.
limited $((($(stat -c %s want-small.txt) - 1) / 1024)) small.txt 007

finish
