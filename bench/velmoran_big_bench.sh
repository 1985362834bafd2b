#!/usr/bin/env bash
# A sort far larger than memory: 50M tag lines (about 2.3 GB) through
# velmoran's pipe mode and through GNU sort, once each; checks the outputs
# are identical and prints both wall times and peak memories. velmoran's
# memory stays flat: the records beyond its budget live in its record
# store's work file and in run files.
#
#   bench/velmoran_big_bench.sh
#   LINES=20000000 WORK=/var/tmp bench/velmoran_big_bench.sh
#   CORPUS=random bench/velmoran_big_bench.sh   # random bytes, not words
# Needs a release build in ./build and about 4 times the corpus size free
# in $WORK (default /tmp). Not run in CI.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
lines=${LINES:-50000000}
velmoran=${VELMORAN:-$build/velmoran/velmoran}
work=$(mktemp -d "${WORK:-/tmp}/velmoran_big.XXXXXX")
trap 'rm -rf "$work"' EXIT

gen=$build/bench/gen_corpus
words=--words
[[ ${CORPUS:-words} == random ]] && words=
"$gen" $words "$lines" 20240601 >"$work/IN.TXT"
size=$(stat -c %s "$work/IN.TXT")
echo "corpus: $lines lines, $((size / 1048576)) MB; free in $work:" \
  "$(df -h --output=avail "$work" | tail -1 | tr -d ' ')"

# measure NAME COMMAND...: runs in $work under /usr/bin/time.
measure() {
  local name=$1 log="$work/time.log"
  shift
  (cd "$work" && /usr/bin/time -v -o "$log" "$@")
  local wall peak
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
           n = split($2, p, ":"); s = 0
           for (i = 1; i <= n; i++) s = s * 60 + p[i]
           print s }' "$log")
  peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$log")
  echo "$name: ${wall}s, peak ${peak} MB"
  eval "${name}_wall=$wall"
}

unset TMP
measure velmoran bash -c "printf 'IN.TXT\tOUT.TXT\r' | '$velmoran' >/dev/null"
measure gnu_sort bash -c 'LC_ALL=C sort -s -T . IN.TXT >GNU.TXT'
if cmp -s "$work/OUT.TXT" "$work/GNU.TXT"; then
  echo "outputs identical"
else
  echo "outputs differ" >&2
  exit 1
fi
awk -v a="$velmoran_wall" -v b="$gnu_sort_wall" \
  'BEGIN { printf "wall-time ratio velmoran / GNU sort: %.2f\n", a / b }'
