#!/usr/bin/env bash
# velmoran under the limits a new user runs into, through the pipe mode: an
# address-space limit (ulimit -v) from a few MB to well past what a sort of
# 1M lines needs, on a tiny and a large input; a low soft limit on open
# files (ulimit -Sn) with a sort that writes runs; a memory budget given
# with -S; and a memory cgroup where one can be made here. Every run ends with 0 and
# the output of `LC_ALL=C sort -s`, or with 32 and a report; never another
# status, never a work file left, the input never changed, and an old
# output kept when the sort fails (no memory is asked for once the output
# is open).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
if [[ "${TAGLINES_SANITIZE:-}" == ON ]]; then
  # The sanitizers reserve terabytes of address space at start.
  echo "skipped: an address-space limit cannot be set under AddressSanitizer"
  exit 77
fi
make_work_dir
mkdir tmp
export TMP=$work/tmp

# 1M printable lines of 1 to 24 characters: more records than one
# generation of the memory holds (20 blocks of 32,768), so the sort writes
# runs and merges them into the output.
python3 - big.txt 1000000 <<'EOF'
import random, sys
path, count = sys.argv[1], int(sys.argv[2])
r = random.Random(11)
table = (bytes(range(0x21, 0x7f)) * 3)[:256]
data = r.randbytes(count * 24).translate(table)
out = bytearray()
for i in range(count):
    out += data[i * 24:i * 24 + r.randint(1, 24)] + b'\r\n'
open(path, 'wb').write(out)
EOF
printf 'b\r\na\r\n' >tiny.txt
LC_ALL=C sort -s big.txt >want-big.txt
LC_ALL=C sort -s tiny.txt >want-tiny.txt

# limited LIMIT_COMMAND INPUT: sorts INPUT (its name in capitals, as typed)
# into OUT.TXT, which holds an old output, under `ulimit LIMIT_COMMAND` in a
# subshell; checks the end. Sets status.
limited() {
  local limit=$1 in=$2 what="$2 under ulimit $1"
  local before
  before=$(cksum <"$in")
  printf 'old output\r\n' >out.txt
  printf '%s\tOUT.TXT\r' "${in^^}" | (ulimit $limit && exec "$VELMORAN" 2>err.txt)
  status=$?
  if [[ $status == 127 ]] && grep -q "error while loading shared libraries" err.txt; then
    echo "$what: too little to load the program"
    return
  fi
  case $status in
    0) check_file "$what: output" "want-$in" out.txt ;;
    32)
      check_that "$what: exit 32 without a report: $(cat -A err.txt)" \
        grep -aqE '^Run time error number: [0-9]{3} $' <(tr -d '\r' <err.txt)
      check "$what: old output kept" "old output" "$(tr -d '\r\n' <out.txt)"
      ;;
    *) check "$what: exit status ($(head -c 200 err.txt))" "0 or 32" "$status" ;;
  esac
  echo "$what: $status $(tr -d '\r\n' <err.txt)"
  check "$what: work files left" "" "$(ls -A tmp)"
  check "$what: input unchanged" "$before" "$(cksum <"$in")"
  rm -f tmp/* tmp/.[!.]* 2>/dev/null
}

# --- address-space limits, in KB
for kb in 8192 10240 12288 16384 24576 32768; do
  limited "-v $kb" tiny.txt
done
check "tiny input well within the limit" 0 "$status"
for kb in 8192 12288 16384 24576 32768 40960 49152 65536 262144; do
  limited "-v $kb" big.txt
  # From 12 MB on there is room for the sort's smallest budget.
  ((kb >= 12288)) && check "large input under ulimit -v $kb" 0 "$status"
done
check "large input well within the limit" 0 "$status"

# --- a budget given on the command line, alone and under a limit: the
# smallest is taken as the sort's floor.
for size in 1 1M 3M 10% 1G; do
  rm -f out.txt
  "$VELMORAN" -q -S "$size" big.txt out.txt 2>err.txt
  check "-S $size: exit status ($(head -c 200 err.txt))" 0 $?
  check_file "-S $size: output" want-big.txt out.txt
done
rm -f out.txt
(ulimit -v 16384 && exec "$VELMORAN" -q --buffer-size=4M big.txt out.txt)
check "--buffer-size=4M under ulimit -v 16384" 0 $?
check_file "--buffer-size=4M under ulimit -v 16384: output" want-big.txt out.txt
check "-S work files left" "" "$(ls -A tmp)"
"$VELMORAN" -S 1Q big.txt out.txt 2>err.txt
check "-S 1Q: wrong usage" 2 $?

# --- Linux text in several inputs under an address-space limit that one
# input of the same lines sorts in: the inputs' buffers come out of the
# budget, read one after another for a sort and all at once for a merge.
python3 - part.txt 334000 <<'EOF'
import random, sys
path, size = sys.argv[1], int(sys.argv[2])
r = random.Random(5)
words = [bytes(r.choice(b'abcdefghijklmnopqrstuvwxyz ABC.,-')
               for _ in range(r.randint(1, 12))) for _ in range(2000)]
out = bytearray()
while len(out) < size:
    out += b' '.join(r.choice(words) for _ in range(r.randint(0, 20))) + b'\n'
open(path, 'wb').write(out[:size])
EOF
mkdir many
for i in $(seq 1 60); do cp part.txt many/f$i; done
LC_ALL=C sort -s part.txt >sorted-part.txt
for i in $(seq 1 40); do cp sorted-part.txt many/s$i; done
for n in 20 60; do
  inputs=(many/f{1..60})
  inputs=("${inputs[@]:0:n}")
  rm -f out.txt
  (ulimit -v 16384 && exec "$VELMORAN" -q -o out.txt "${inputs[@]}") 2>err.txt
  check "$n Linux text inputs under ulimit -v 16384 ($(head -c 200 err.txt))" \
    0 $?
  LC_ALL=C sort -s "${inputs[@]}" >want-many.txt
  check_file "$n Linux text inputs under ulimit -v 16384: output" \
    want-many.txt out.txt
done
rm -f out.txt
(ulimit -v 16384 && exec "$VELMORAN" -q -m -o out.txt many/s{1..40}) 2>err.txt
check "-m of 40 inputs under ulimit -v 16384 ($(head -c 200 err.txt))" 0 $?
LC_ALL=C sort -s -m many/s{1..40} >want-many.txt
check_file "-m of 40 inputs under ulimit -v 16384: output" want-many.txt out.txt
check "several inputs: work files left" "" "$(ls -A tmp)"
rm -rf many part.txt sorted-part.txt want-many.txt

# --- a memory cgroup (memory and swap) far below what the sort needs
# without limits, made below the test's own group and removed after.
# make_memory_cgroup LIMIT: sets cgroup_dir, or why_not.
make_memory_cgroup() {
  local own mount
  cgroup_dir="" why_not=""
  own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3 }' /proc/self/cgroup)
  if [[ -n $own && -d /sys/fs/cgroup/memory ]]; then
    mount=/sys/fs/cgroup/memory
    [[ -d $mount$own ]] || own=/
  elif grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
    mount=/sys/fs/cgroup
    own=$(awk -F: '$1 == 0 { print $3 }' /proc/self/cgroup)
    grep -qw memory "$mount$own/cgroup.subtree_control" 2>/dev/null ||
      { why_not="the memory controller is not enabled for child groups"; return; }
  else
    why_not="no memory cgroup hierarchy"
    return
  fi
  local dir=${mount}${own%/}/velmoran-limits-$$
  if ! mkdir "$dir" 2>/dev/null; then
    why_not="no group can be made in $mount$own"
    return
  fi
  cgroup_dir=$dir
  if [[ -e $dir/memory.max ]]; then
    echo "$1" >"$dir/memory.max" && echo 0 >"$dir/memory.swap.max" 2>/dev/null
  else
    echo "$1" >"$dir/memory.limit_in_bytes" &&
      { echo "$1" >"$dir/memory.memsw.limit_in_bytes" 2>/dev/null || true; }
  fi || why_not="its limit cannot be set"
}
remove_cgroup() {
  [[ -n ${cgroup_dir:-} ]] && rmdir "$cgroup_dir" 2>/dev/null
  cgroup_dir=""
}
trap 'remove_cgroup; rm -rf "$work"' EXIT
make_memory_cgroup $((16 << 20))
if [[ -n $why_not ]]; then
  echo "skipped the memory cgroup: $why_not"
  remove_cgroup
else
  rm -f out.txt
  sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' _ "$cgroup_dir" \
    "$VELMORAN" -q big.txt out.txt 2>err.txt
  check "in a memory cgroup of 16 MB: exit status ($(head -c 200 err.txt))" 0 $?
  check_file "in a memory cgroup of 16 MB: output" want-big.txt out.txt
  check "cgroup: work files left" "" "$(ls -A tmp)"
  remove_cgroup
fi

# --- a soft limit on open files far below the hard one: the sort asks for
# room for more before its work files and the directory search for the
# output's name.
# Counted from the descriptors the program starts with: two more hold the
# claim file and the input; the spare, the runs and the output's directory
# need more.
hard=$(ulimit -Hn)
inherited=$(($(ls /proc/self/fd | wc -l) - 1))  # without ls's own
if [[ $hard == unlimited || $hard -gt 64 ]]; then
  for n in $((inherited + 2)) $((inherited + 3)) $((inherited + 4)); do
    limited "-Sn $n" big.txt
    check "runs under a soft limit of $n open files" 0 "$status"
  done
else
  echo "skipped the open-file limits: hard limit $hard"
fi

finish
