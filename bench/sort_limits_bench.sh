#!/usr/bin/env bash
# velmoran in bounded memory, on one core, beside LC_ALL=C sort -s
# --parallel=1 under the same limit: 1M word-like lines under ulimit -v from
# 12 to 64 MB and with -S 1M, and without limits; then 10M lines in memory
# cgroups (memory and swap) of 64 and 32 MB, where one can be made below
# this shell's own group. Prints, per case, each program's exit status,
# whether the outputs match, wall time (median of ROUNDS), peak memory and
# velmoran's read calls (all of them: the input's too), and the ratios
# asked of it: velmoran's wall to its own unlimited wall and to the standard
# sort's under the same limit.
#
#   bench/sort_limits_bench.sh
#   ROUNDS=1 LIMITS="12 40" CGROUPS="" bench/sort_limits_bench.sh
# Needs a release build in ./build. Not run in CI.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
rounds=${ROUNDS:-3}
limits=${LIMITS:-"12 16 24 32 40 48 64"}
cgroups=${CGROUPS-"64 32"}
velmoran=${VELMORAN:-$build/velmoran/velmoran}
gen=$build/bench/gen_corpus
work=$(mktemp -d /tmp/sort_limits_bench.XXXXXX)
cgroup_dir=""
trap '[[ -n $cgroup_dir ]] && rmdir "$cgroup_dir" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run PREFIX-COMMAND...: runs the command (a shell snippet) on core 0 under
# /usr/bin/time; sets rc, wall, peak (MB) and reads (read calls).
run() {
  /usr/bin/time -f '%e %M' -o time.log taskset -c 0 \
    bash -c "$1"'; rc=$?; cat /proc/$$/io > io.log; exit $rc' 2>/dev/null
  rc=$?
  read -r wall kb < <(tail -1 time.log)
  peak=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
  reads=$(awk '/^syscr/ { print $2 }' io.log)
}

# measure NAME VELMORAN-SNIPPET SORT-SNIPPET: ROUNDS of each, alternately.
measure() {
  local name=$1 v=$2 g=$3 vw=() gw=() vr vp gp vrc grc same=yes
  for ((i = 0; i < rounds; i++)); do
    rm -f OUT.TXT GNU.TXT
    run "$v"; vw+=("$wall"); vrc=$rc; vr=$reads; vp=$peak
    run "$g"; gw+=("$wall"); grc=$rc; gp=$peak
    # Against the standard sort's output without limits: under a cgroup
    # it may not finish.
    [[ $name == none ]] && cp GNU.TXT WANT.TXT
    cmp -s OUT.TXT WANT.TXT || same=no
  done
  local mv mg
  mv=$(printf '%s\n' "${vw[@]}" | median)
  mg=$(printf '%s\n' "${gw[@]}" | median)
  [[ $name == none ]] && unlimited=$mv
  awk -v n="$name" -v vrc="$vrc" -v grc="$grc" -v s="$same" -v mv="$mv" \
    -v vp="$vp" -v vr="$vr" -v mg="$mg" -v gp="$gp" -v u="${unlimited:-0}" \
    'BEGIN { printf "%-14s %3s %3s %4s | %6.2f %5d %8d | %6.2f %5d | %5.2f %5.2f\n",
      n, vrc, grc, s, mv, vp, vr, mg, gp, (u > 0 ? mv / u : 0),
      (mg > 0 ? mv / mg : 0) }'
}

header() {
  printf '%-14s %3s %3s %4s | %6s %5s %8s | %6s %5s | %5s %5s\n' \
    limit v g same v_wall v_MB v_reads g_wall g_MB x_own x_gnu
}

"$gen" --words 1000000 20240601 > IN.TXT
cat IN.TXT > /dev/null
echo "1M word-like lines, $(($(stat -c %s IN.TXT) >> 20)) MB, one core"
header
measure none "$velmoran -q IN.TXT OUT.TXT" \
  "LC_ALL=C sort -s --parallel=1 IN.TXT > GNU.TXT"
for mb in $limits; do
  kb=$((mb * 1024))
  measure "ulimit -v $mb" "ulimit -v $kb; $velmoran -q IN.TXT OUT.TXT" \
    "ulimit -v $kb; LC_ALL=C sort -s --parallel=1 IN.TXT > GNU.TXT"
done
measure "-S 1M" "$velmoran -q -S 1M IN.TXT OUT.TXT" \
  "LC_ALL=C sort -s --parallel=1 -S 1M IN.TXT > GNU.TXT"

# A memory cgroup of MB megabytes (memory and swap) below this shell's
# own; sets cgroup_dir, or says why not and returns 1.
make_cgroup() {
  local own dir
  own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3 }' /proc/self/cgroup)
  if [[ -n $own && -d /sys/fs/cgroup/memory$own ]]; then
    dir=/sys/fs/cgroup/memory${own%/}/sort-limits-bench-$$
    mkdir "$dir" 2>/dev/null || { echo "(no cgroup can be made: $dir)"; return 1; }
    cgroup_dir=$dir
    echo $(($1 << 20)) > "$dir/memory.limit_in_bytes" || return 1
    echo $(($1 << 20)) > "$dir/memory.memsw.limit_in_bytes" 2>/dev/null || true
  elif grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
    own=$(awk -F: '$1 == 0 { print $3 }' /proc/self/cgroup)
    dir=/sys/fs/cgroup${own%/}/sort-limits-bench-$$
    mkdir "$dir" 2>/dev/null || { echo "(no cgroup can be made: $dir)"; return 1; }
    cgroup_dir=$dir
    echo $(($1 << 20)) > "$dir/memory.max" || return 1
    echo 0 > "$dir/memory.swap.max" 2>/dev/null || true
  else
    echo "(no memory cgroup hierarchy)"
    return 1
  fi
}

if [[ -n $cgroups ]]; then
  "$gen" --words 10000000 20240601 > IN.TXT
  cat IN.TXT > /dev/null
  echo
  echo "10M word-like lines, $(($(stat -c %s IN.TXT) >> 20)) MB, one core"
  header
  unlimited=0
  measure none "$velmoran -q IN.TXT OUT.TXT" \
    "LC_ALL=C sort -s --parallel=1 IN.TXT > GNU.TXT"
  rounds=1
  for mb in $cgroups; do
    if make_cgroup "$mb"; then
      in_group="echo \$\$ > $cgroup_dir/cgroup.procs;"
      measure "cgroup $mb MB" "$in_group $velmoran -q IN.TXT OUT.TXT" \
        "$in_group LC_ALL=C sort -s --parallel=1 IN.TXT > GNU.TXT"
      rmdir "$cgroup_dir" 2>/dev/null
      cgroup_dir=""
    fi
  done
fi
echo "v, g: exit statuses of velmoran and of sort; same: velmoran's output is"
echo "the standard sort's without limits; v_reads: velmoran's read calls;"
echo "x_own: velmoran's wall / its unlimited wall; x_gnu: / sort's."
echo "(137: killed by the kernel's out-of-memory killer.)"
