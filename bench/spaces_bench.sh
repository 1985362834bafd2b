#!/usr/bin/env bash
# Trimmer speed: a generated file of lines with trailing blanks (CR LF),
# copied by spaces through the pipe, by sed and by cat. The outputs of spaces
# and sed must be identical. Prints the times, the ratios and spaces' peak
# memory against the targets (at most 0.15 x sed, 2 x cat, 16 MB).
#
#   bench/spaces_bench.sh [lines]        (default 3000000, about 136 MB)
#   SPACES=path/to/spaces to pick the binary (default build/spaces/spaces)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
spaces=${SPACES:-$root/build/spaces/spaces}
lines=${1:-3000000}
runs=3

work=$(mktemp -d /tmp/spaces_bench_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

LC_ALL=C awk -v n="$lines" 'BEGIN {
  blanks = "                    "
  for (i = 0; i < n; i++)
    printf "tag line %d: the quick brown fox. %s\r\n", i, substr(blanks, 1, i % 10)
}' >in
echo "input: $lines lines, $(stat -c %s in) bytes"

# best_of COMMAND...: the best elapsed seconds and its peak KB over $runs runs.
best_of() {
  local best="" mem=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o timing "$@"
    read -r t m <timing
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
      mem=$m
    fi
  done
  echo "$best $mem"
}

run_spaces() { printf 'in\rout_spaces\r' | setsid -w "$spaces" >/dev/null; }
run_sed() { LC_ALL=C sed -E 's/ +\r$/\r/' in >out_sed; }
run_cat() { cat in >out_cat; }
export -f run_spaces run_sed run_cat
export spaces

read -r t_spaces m_spaces < <(best_of bash -c run_spaces)
read -r t_sed _ < <(best_of bash -c run_sed)
read -r t_cat _ < <(best_of bash -c run_cat)

if ! cmp -s out_spaces out_sed; then
  echo "FAIL: spaces and sed outputs differ"
  exit 1
fi
echo "outputs identical ($(stat -c %s out_spaces) bytes)"

awk -v s="$t_spaces" -v d="$t_sed" -v c="$t_cat" -v m="$m_spaces" 'BEGIN {
  if (d <= 0) d = 0.01
  if (c <= 0) c = 0.01
  printf "spaces %.2fs  sed %.2fs  cat %.2fs\n", s, d, c
  printf "spaces/sed %.3f (target <= 0.15)  spaces/cat %.2f (target <= 2)\n", s / d, s / c
  printf "spaces peak memory %.1f MB (target <= 16)\n", m / 1024
}'
