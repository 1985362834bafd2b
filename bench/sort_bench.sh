#!/usr/bin/env bash
# Benchmarks velmoran's sort against GNU sort (LC_ALL=C sort -s) on
# deterministic corpora of 1M and 10M tag lines: word-like text (the
# realistic case), random printable bytes (the easy case), and the fortune
# files as CR LF tag lines when the fortunes package is installed. Both run
# alternately on the same file, on all the machine's cores and, through
# taskset, on one core (GNU sort with --parallel=1) and on two; the outputs
# must be identical (and once per corpus the descending order matches
# sort -s -r). Prints one table: medians of wall and cpu time, peak memory,
# velmoran's work-file bytes written and read per input byte, and the
# wall-time ratio.
#
# The Linux text corpora (LF line ends, one line in 20 past 80 bytes) are
# sorted through velmoran's command line and compared with GNU sort with the
# same options: text (a plain sort), text-u (-u), text-f (-f -u) and text-m
# (-m of the text sorted and cut in two halves).
#   CORPORA="text text-u text-f text-m" bench/sort_bench.sh
#
#   bench/sort_bench.sh            # through velmoran's pipe mode
#   bench/sort_bench.sh --driver   # through bench/sort_driver.cc instead
#   bench/sort_bench.sh --args     # the file names on velmoran's command line
#   SIZES="1000000" ROUNDS=3 CORPORA="words random" bench/sort_bench.sh
# Needs a release build in ./build (cmake --preset default && cmake --build
# --preset default). Not run in CI.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
sizes=${SIZES:-"1000000 10000000"}
rounds=${ROUNDS:-5}
corpora=${CORPORA:-"words random fortunes"}
cores_list=${CORES:-"all 1 2"}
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
ncpu=$(nproc)

# Runs "$@" in $work under /usr/bin/time through a shell that reports the
# I/O of its reaped children; sets wall, cpu (seconds), peak (MB), and rchar
# and wchar (bytes read and written through system calls).
measure() {
  local log="$work/time.log" io="$work/io.log"
  (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o "$log" \
    bash -c '"$@"; cat /proc/$$/io > '"'$io'" _ "$@")
  read -r wall user sys kb < "$log"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  peak=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
  rchar=$(awk '/^rchar/ { print $2 }' "$io")
  wchar=$(awk '/^wchar/ { print $2 }' "$io")
}

# The taskset prefix for a core count ("all": none).
pin() {
  case $1 in
    all) ;;
    1) echo taskset -c 0 ;;
    *) echo taskset -c 0-$(($1 - 1)) ;;
  esac
}

# The options and inputs of a Linux text corpus ("" for tag lines).
text_options() {
  case $1 in
    text) echo "IN.TXT" ;;
    text-u) echo "-u IN.TXT" ;;
    text-f) echo "-f -u IN.TXT" ;;
    text-m) echo "-m A.TXT B.TXT" ;;
  esac
}

run_velmoran() {
  local -a pre
  read -ra pre <<< "$(pin "$1")"
  if [[ -n $text ]]; then
    local par=""
    [[ $1 == 1 ]] && par=--parallel=1
    # shellcheck disable=SC2086
    measure "${pre[@]}" "$velmoran" -q $par -o OUT.TXT $text
  elif [[ $mode == driver ]]; then
    measure "${pre[@]}" "$driver" IN.TXT OUT.TXT
  elif [[ $mode == args ]]; then
    measure "${pre[@]}" "$velmoran" -q IN.TXT OUT.TXT
  else
    measure "${pre[@]}" bash -c "printf 'IN.TXT\tOUT.TXT\r' | $velmoran > /dev/null"
  fi
}

run_gnu() {
  local -a pre
  local par=""
  read -ra pre <<< "$(pin "$1")"
  [[ $1 == 1 ]] && par=--parallel=1
  measure "${pre[@]}" bash -c "LC_ALL=C sort -s $par ${text:-IN.TXT} > GNU.TXT"
}

# The descending order once per corpus, untimed, against sort -s -r.
check_descending() {
  if [[ -n $text ]]; then
    (cd "$work" && "$velmoran" -q -r -o OUT.TXT IN.TXT &&
      LC_ALL=C sort -s -r IN.TXT > GNU.TXT)
    cmp -s "$work/OUT.TXT" "$work/GNU.TXT" ||
      { echo "descending outputs differ ($1)" >&2; exit 1; }
    return
  fi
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
    { echo "descending outputs differ ($1)" >&2; exit 1; }
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The fortune files as tag lines: each line of at most 80 characters with
# its trailing blanks cut and CR LF at the end, repeated up to `n` lines.
# Fails when the fortunes package is not installed.
fortunes_corpus() {
  local n=$1 dir=/usr/share/games/fortunes
  [[ -d $dir ]] || return 1
  local -a files
  mapfile -t files < <(find "$dir" -type f ! -name '*.dat' ! -name '*.u8' | sort)
  ((${#files[@]})) || return 1
  cat "${files[@]}" | LC_ALL=C tr -d '\r' | LC_ALL=C tr -c '\n\040-\176' ' ' |
    awk '$0 != "%" { s = substr($0, 1, 80); sub(/ +$/, "", s); print s }' \
      > "$work/fortunes.txt"
  awk -v n="$n" '{ l[NR] = $0 } END {
      for (i = 0; i < n; i++) printf "%s\r\n", l[i % NR + 1] }' \
    "$work/fortunes.txt"
}

# Linux text: the word corpus with LF line ends, one line in 20 made longer
# than 80 bytes by repeating it.
text_corpus() {
  "$gen" --words "$1" 20240601 | LC_ALL=C tr -d '\r' |
    awk 'NR % 20 == 0 { s = $0 "x"; while (length(s) <= 80) s = s " " $0 "x"
                        print s; next } { print }'
}

make_corpus() {
  case $1 in
    text | text-u | text-f) text_corpus "$2" ;;
    text-m)
      text_corpus "$2" > "$work/T.TXT"
      LC_ALL=C sort -s "$work/T.TXT" > "$work/S.TXT"
      split -n l/2 "$work/S.TXT" "$work/H."
      mv "$work/H.aa" "$work/A.TXT"
      mv "$work/H.ab" "$work/B.TXT"
      cat "$work/T.TXT"
      ;;
    words) "$gen" --words "$2" 20240601 ;;
    random) "$gen" "$2" 20240601 ;;
    fortunes) fortunes_corpus "$2" ;;
  esac
}

printf '%-8s %9s %5s %4s | %6s %6s %5s %6s %6s | %6s %6s %5s | %5s\n' \
  corpus lines MB core v_wall v_cpu v_MB wr/in rd/in g_wall g_cpu g_MB ratio
for n in $sizes; do
  for c in $corpora; do
    if ! make_corpus "$c" "$n" > "$work/IN.TXT"; then
      echo "($c: not available, skipped)"
      continue
    fi
    cat "$work/IN.TXT" > /dev/null  # into the page cache
    text=$(text_options "$c")
    size=$(stat -c %s "$work/IN.TXT")
    size_in=$size
    [[ $c == text-m ]] && size=$(cat "$work/A.TXT" "$work/B.TXT" | wc -c)
    for cores in $cores_list; do
      [[ $cores != all && $cores -gt $ncpu ]] && continue
      : > "$work/v.txt"
      : > "$work/g.txt"
      for ((r = 1; r <= rounds; r++)); do
        rm -f "$work/OUT.TXT" "$work/GNU.TXT"
        run_velmoran "$cores"
        echo "$wall $cpu $peak $((wchar - size)) $((rchar - size))" >> "$work/v.txt"
        run_gnu "$cores"
        echo "$wall $cpu $peak" >> "$work/g.txt"
        cmp -s "$work/OUT.TXT" "$work/GNU.TXT" ||
          { echo "outputs differ ($c, $n lines)" >&2; exit 1; }
      done
      col() { awk -v k="$2" '{ print $k }' "$1" | median; }
      vw=$(col "$work/v.txt" 1) vc=$(col "$work/v.txt" 2)
      vm=$(col "$work/v.txt" 3) gw=$(col "$work/g.txt" 1)
      gc=$(col "$work/g.txt" 2) gm=$(col "$work/g.txt" 3)
      wr=$(col "$work/v.txt" 4) rd=$(col "$work/v.txt" 5)
      label=$cores
      [[ $cores == all ]] && label=$ncpu
      awk -v c="$c" -v n="$n" -v s="$size" -v k="$label" -v vw="$vw" \
        -v vc="$vc" -v vm="$vm" -v wr="$wr" -v rd="$rd" -v gw="$gw" \
        -v gc="$gc" -v gm="$gm" 'BEGIN {
          printf "%-8s %9d %5.0f %4s | %6.2f %6.2f %5d %6.2f %6.2f | %6.2f %6.2f %5d | %5.2f\n",
            c, n, s / 1048576, k, vw, vc, vm, wr / s, rd / s, gw, gc, gm,
            (gw > 0 ? vw / gw : 0) }'
    done
    check_descending "$c, $n lines"
    size=$size_in
  done
done
echo "wr/in, rd/in: velmoran's work-file bytes written and read per input byte"
echo "(all bytes through read and write calls, less one input and one output)."
