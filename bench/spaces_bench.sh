#!/usr/bin/env bash
# Trimmer speed: a generated file of lines with trailing blanks (CR LF),
# then the same as Linux text (LF, blanks and tabs at the ends; against
# sed -E 's/ +$//' and, with -t, 's/[ \t]+$//', and cat), and -i over
# 1,000 small files against a shell loop of sed -i (target at most 2 x).
# copied by spaces through the pipe, by sed and by cat. The outputs of spaces
# and sed must be identical. Prints the times, the ratios and spaces' peak
# memory against the targets (at most 0.15 x sed, 1.5 x cat, 16 MB).
# A row on one core (the first the bench may use) shows the copy with the
# output written on the program's thread. The programs take turns, run after
# run, so that a change in the load of the machine meets them all alike;
# each one's best run counts.
#
#   bench/spaces_bench.sh [lines]        (default 3000000, about 136 MB)
#   SPACES=path/to/spaces to pick the binary (default build/spaces/spaces)
#   RUNS=n for the number of runs of each (default 7)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
spaces=${SPACES:-$root/build/spaces/spaces}
lines=${1:-3000000}
runs=${RUNS:-7}

work=$(mktemp -d /tmp/spaces_bench_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

LC_ALL=C awk -v n="$lines" 'BEGIN {
  blanks = "                    "
  for (i = 0; i < n; i++)
    printf "tag line %d: the quick brown fox. %s\r\n", i, substr(blanks, 1, i % 10)
}' >in
echo "input: $lines lines, $(stat -c %s in) bytes"

# time_of OUTPUT COMMAND...: the elapsed microseconds of one run writing a
# fresh OUTPUT (an existing file being emptied costs extra on some file
# systems, for every program alike).
time_of() {
  local out=$1 start end
  shift
  [[ "$out" == /dev/null ]] || rm -f "$out"
  sync
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# seconds MICROSECONDS: the time in seconds, to the millisecond.
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f\n", us / 1e6 }'; }

run_spaces() { printf 'in\rout_spaces\r' | setsid -w "$spaces" >/dev/null; }
# The same copy with the names on the command line.
run_spaces_args() { "$spaces" -q in out_spaces_args >/dev/null; }
# The same on one core of those the bench may use: the output is then
# written on the program's thread.
one_core=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //; s/[-,].*//')
run_spaces_one_core() {
  taskset -c "${one_core:-0}" "$spaces" -q in out_spaces_one >/dev/null
}
run_sed() { LC_ALL=C sed -E 's/ +\r$/\r/' in >out_sed; }
run_cat() { cat in >out_cat; }

names=(spaces args one_core sed cat)
commands=(run_spaces run_spaces_args run_spaces_one_core run_sed run_cat)
outputs=(out_spaces out_spaces_args out_spaces_one out_sed out_cat)
best=("" "" "" "" "")
for _ in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    t=$(time_of "${outputs[$i]}" "${commands[$i]}")
    if [[ -z "${best[$i]}" || $t -lt ${best[$i]} ]]; then best[i]=$t; fi
  done
done
t_spaces=$(seconds "${best[0]}")
t_args=$(seconds "${best[1]}")
t_one=$(seconds "${best[2]}")
t_sed=$(seconds "${best[3]}")
t_cat=$(seconds "${best[4]}")
rm -f out_spaces
/usr/bin/time -f "%M" -o memory setsid -w "$spaces" < <(printf 'in\rout_spaces\r') >/dev/null
m_spaces=$(cat memory)

if ! cmp -s out_spaces out_sed; then
  echo "FAIL: spaces and sed outputs differ"
  exit 1
fi
if ! cmp -s out_spaces_args out_sed; then
  echo "FAIL: spaces with names on the command line and sed outputs differ"
  exit 1
fi
if ! cmp -s out_spaces_one out_sed; then
  echo "FAIL: spaces on one core and sed outputs differ"
  exit 1
fi
echo "outputs identical ($(stat -c %s out_spaces) bytes)"

awk -v s="$t_spaces" -v a="$t_args" -v o="$t_one" -v d="$t_sed" -v c="$t_cat" -v m="$m_spaces" 'BEGIN {
  if (d <= 0) d = 0.01
  if (c <= 0) c = 0.01
  printf "spaces %.3fs  sed %.3fs  cat %.3fs\n", s, d, c
  printf "spaces/sed %.3f (target <= 0.15)  spaces/cat %.2f (target <= 1.5)\n", s / d, s / c
  printf "spaces with arguments %.3fs: /sed %.3f  /cat %.2f\n", a, a / d, a / c
  printf "spaces with arguments on one core %.3fs: /cat %.2f\n", o, o / c
  printf "spaces peak memory %.1f MB (target <= 16)\n", m / 1024
}'

# Linux text: the same lines with LF, blanks and tabs at their ends.
LC_ALL=C awk -v n="$lines" 'BEGIN {
  blanks = "          "
  for (i = 0; i < n; i++)
    printf "tag line %d: the quick brown fox. %s%s\n", i, substr(blanks, 1, i % 7), (i % 5 == 0 ? "\t " : "")
}' >text
echo "Linux text: $lines lines, $(stat -c %s text) bytes"
run_text() { "$spaces" -q text out_text >/dev/null; }
run_text_tabs() { "$spaces" -q -t text out_text_tabs >/dev/null; }
run_text_sed() { LC_ALL=C sed -E 's/ +$//' text >out_text_sed; }
run_text_sed_tabs() { LC_ALL=C sed -E 's/[ \t]+$//' text >out_text_sed_tabs; }
run_text_cat() { cat text >out_text_cat; }
names=(text tabs sed sed_tabs cat)
commands=(run_text run_text_tabs run_text_sed run_text_sed_tabs run_text_cat)
outputs=(out_text out_text_tabs out_text_sed out_text_sed_tabs out_text_cat)
best=("" "" "" "" "")
for _ in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    t=$(time_of "${outputs[$i]}" "${commands[$i]}")
    if [[ -z "${best[$i]}" || $t -lt ${best[$i]} ]]; then best[i]=$t; fi
  done
done
if ! cmp -s out_text out_text_sed || ! cmp -s out_text_tabs out_text_sed_tabs; then
  echo "FAIL: spaces and sed outputs differ on Linux text"
  exit 1
fi
echo "Linux text outputs identical to sed's, with and without -t"
awk -v s="$(seconds "${best[0]}")" -v t="$(seconds "${best[1]}")" \
    -v d="$(seconds "${best[2]}")" -v dt="$(seconds "${best[3]}")" \
    -v c="$(seconds "${best[4]}")" 'BEGIN {
  if (d <= 0) d = 0.01
  if (dt <= 0) dt = 0.01
  if (c <= 0) c = 0.01
  printf "Linux text: spaces %.3fs  -t %.3fs  sed %.3fs  sed tabs %.3fs  cat %.3fs\n", s, t, d, dt, c
  printf "Linux text: spaces/sed %.3f (target <= 0.1)  spaces/cat %.2f (target <= 1.5)\n", s / d, s / c
  printf "Linux text -t: spaces/sed %.3f  spaces/cat %.2f\n", t / dt, t / c
}'

# -i over 1,000 small files, against a shell loop of sed -i.
files=${FILES:-1000}
mkdir many
LC_ALL=C awk -v n="$files" 'BEGIN {
  for (f = 0; f < n; f++) {
    name = sprintf("many/f%04d.txt", f)
    for (i = 0; i < 40; i++) printf "line %d of file %d   \n", i, f > name
    close(name)
  }
}'
prepare() { rm -rf "$1"; cp -r many "$1"; }
run_in_place() { "$spaces" -i in_place/*.txt; }
run_sed_loop() { for f in sed_loop/*.txt; do LC_ALL=C sed -i -E 's/ +$//' "$f"; done; }
best_i=""
best_s=""
for _ in $(seq "$runs"); do
  prepare in_place
  t=$(time_of /dev/null run_in_place)
  if [[ -z "$best_i" || $t -lt $best_i ]]; then best_i=$t; fi
  prepare sed_loop
  t=$(time_of /dev/null run_sed_loop)
  if [[ -z "$best_s" || $t -lt $best_s ]]; then best_s=$t; fi
done
if ! diff -r in_place sed_loop >/dev/null; then
  echo "FAIL: spaces -i and sed -i differ"
  exit 1
fi
awk -v i="$(seconds "$best_i")" -v d="$(seconds "$best_s")" -v n="$files" 'BEGIN {
  if (d <= 0) d = 0.01
  printf "-i over %d files: spaces %.3fs  sed -i loop %.3fs  ratio %.3f (target <= 2)\n", n, i, d, i / d
}'
