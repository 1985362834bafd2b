#!/usr/bin/env bash
# Benchmarks velmoran's sort against GNU sort on deterministic corpora of
# 1M and 10M tag lines: runs both alternately on the same file, checks the
# outputs are identical (and once the descending order against sort -s -r),
# prints the wall-time ratio and both peak memories.
#
#   bench/sort_bench.sh            # through velmoran's pipe mode
#   bench/sort_bench.sh --driver   # through bench/sort_driver.cc instead
#   bench/sort_bench.sh --args     # the file names on velmoran's command line
#   SIZES="1000000" ROUNDS=3 bench/sort_bench.sh
# Needs a release build in ./build (cmake --preset default && cmake --build
# --preset default). Not run in CI.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
sizes=${SIZES:-"1000000 10000000"}
rounds=${ROUNDS:-3}
work=$(mktemp -d /tmp/sort_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

gen=$build/bench/gen_corpus
mode=pipe
if [[ ${1:-} == --driver ]]; then
  mode=driver
  driver=$build/bench/sort_driver
elif [[ ${1:-} == --args ]]; then
  mode=args
fi
velmoran=${VELMORAN:-$build/velmoran/velmoran}

# Runs "$@" in $work under /usr/bin/time; sets wall (seconds) and peak (MB).
measure() {
  local log="$work/time.log"
  (cd "$work" && /usr/bin/time -v -o "$log" "$@")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
           n = split($2, p, ":"); s = 0
           for (i = 1; i <= n; i++) s = s * 60 + p[i]
           print s }' "$log")
  peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$log")
}

run_velmoran() {
  if [[ $mode == driver ]]; then
    measure "$driver" IN.TXT OUT.TXT
  elif [[ $mode == args ]]; then
    measure "$velmoran" -q IN.TXT OUT.TXT
  else
    measure bash -c "printf 'IN.TXT\tOUT.TXT\r' | '$velmoran' > /dev/null"
  fi
}

run_gnu() {
  measure bash -c 'LC_ALL=C sort -s IN.TXT > GNU.TXT'
}

# The descending order once per corpus, untimed, against sort -s -r.
check_descending() {
  rm -f "$work/OUT.TXT" "$work/GNU.TXT"
  if [[ $mode == driver ]]; then
    (cd "$work" && "$driver" IN.TXT OUT.TXT d)
  elif [[ $mode == args ]]; then
    (cd "$work" && "$velmoran" -q -d IN.TXT OUT.TXT)
  else
    (cd "$work" && printf 'IN.TXT\tOUT.TXT\t\tX\r' | "$velmoran" > /dev/null)
  fi
  (cd "$work" && LC_ALL=C sort -s -r IN.TXT > GNU.TXT)
  cmp -s "$work/OUT.TXT" "$work/GNU.TXT" ||
    { echo "descending outputs differ for $n lines" >&2; exit 1; }
}

for n in $sizes; do
  "$gen" "$n" 20240601 > "$work/IN.TXT"
  cat "$work/IN.TXT" > /dev/null  # into the page cache
  mb=$(( $(stat -c %s "$work/IN.TXT") / 1048576 ))
  best_v=999999 best_g=999999 peak_v=0 peak_g=0
  for ((r = 1; r <= rounds; r++)); do
    rm -f "$work/OUT.TXT" "$work/GNU.TXT"
    run_velmoran; v=$wall; pv=$peak
    run_gnu; g=$wall; pg=$peak
    cmp -s "$work/OUT.TXT" "$work/GNU.TXT" || { echo "outputs differ for $n lines" >&2; exit 1; }
    echo "  $n lines round $r: velmoran ${v}s ${pv} MB, GNU sort ${g}s ${pg} MB"
    best_v=$(awk -v a="$best_v" -v b="$v" 'BEGIN { print (b < a ? b : a) }')
    best_g=$(awk -v a="$best_g" -v b="$g" 'BEGIN { print (b < a ? b : a) }')
    peak_v=$(awk -v a="$peak_v" -v b="$pv" 'BEGIN { print (b > a ? b : a) }')
    peak_g=$(awk -v a="$peak_g" -v b="$pg" 'BEGIN { print (b > a ? b : a) }')
  done
  check_descending
  ratio=$(awk -v a="$best_v" -v b="$best_g" 'BEGIN { printf "%.2f", a / b }')
  echo "$n lines ($mb MB, $mode): velmoran ${best_v}s, GNU sort ${best_g}s," \
       "ratio ${ratio}x; peak velmoran ${peak_v} MB, GNU sort ${peak_g} MB"
done
