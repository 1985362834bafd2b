#!/usr/bin/env bash
# velmoran sorting a file onto itself: only the file read is written, it
# keeps its names, owner, group, mode and attributes, and a failure or a kill
# leaves it as it was (or sorted), never anything else beside it.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
make_work_dir
export TMP=$work/tmp && mkdir "$TMP"

expected_report() { printf '\r\nRun time error number: %s \r\n' "$1" | od -An -c | tr -s ' '; }

# sort_same NAME: sorts NAME onto itself; sets status and err.
sort_same() {
  printf '%s\t%s\r' "$1" "$1" | "$VELMORAN" 2>err.txt
  status=$?
  err=$(od -An -c err.txt | tr -s ' ')
}

# Starts the sort of NAME onto itself in the background (pid in $pid) and
# waits until it has written its first run file: the input is open and
# read in part, the output not yet opened.
start_same() {
  rm -f tmp/*
  printf '%s\t%s\r' "$1" "$1" | "$VELMORAN" 2>err.txt &
  pid=$!
  require_that "no run file appeared" wait_until 60 test -e "tmp/\$SORTA\$.000"
}

# xattr set|get FILE: the extended attribute user.tag ("kept").
xattr() {
  python3 -c 'import os, sys
if sys.argv[1] == "set": os.setxattr(sys.argv[2], "user.tag", b"kept")
else: print(os.getxattr(sys.argv[2], "user.tag").decode())' "$@"
}

# stat_of FILE: what must not change, the inode aside.
stat_of() { stat -c '%u %g %a %h' "$1"; }

# The only names in the directory, beside the work directory.
names() {
  ls -A | grep -v -e '^tmp$' -e '^err.txt$' -e '^other.orig$' | tr '\n' ' '
}

# Enough lines for run files (more than a generation of 655,360 records).
awk 'BEGIN { for (i = 1200000; i > 0; i--) printf "L%07d\r\n", i }' >big.orig
LC_ALL=C sort -s big.orig >big.want
small_lines() { awk 'BEGIN { for (i = 2000; i > 0; i--) printf "S%05d\r\n", i }'; }
small_lines >small.orig
LC_ALL=C sort -s small.orig >small.want
rm_all() { rm -f -- BIG.TXT SMALL.TXT LINK.TXT OTHER.TXT KEEP.TXT; }

# --- the name switched to a symbolic link while the sort runs: 065, and
# neither the file read nor the file the link leads to is touched
rm_all
cp big.orig BIG.TXT
ln BIG.TXT KEEP.TXT
printf 'secret\r\n' >other.orig
cp other.orig OTHER.TXT
chmod 600 OTHER.TXT
start_same BIG.TXT
ln -s OTHER.TXT swap.lnk
mv -T swap.lnk BIG.TXT
wait "$pid"
check "switched name: status" 32 "$?"
check "switched name: report" "$(expected_report 065)" "$(od -An -c err.txt | tr -s ' ')"
check_file "switched name: the file read" big.orig KEEP.TXT
check_file "switched name: the other file" other.orig OTHER.TXT
check "switched name: the other file's mode" 600 "$(stat -c %a OTHER.TXT)"
check "switched name: names" "BIG.TXT KEEP.TXT OTHER.TXT big.orig big.want small.orig small.want " "$(names)"

# --- the name renamed over and over between links to two other files (one
# the runner's own, 0600) while sorts of it onto itself run: whatever file a
# sort read, it writes only that file, so each file holds its own lines,
# sorted or not, and keeps its mode
rm_all
small_lines >MINE.TXT
chmod 600 MINE.TXT
cp MINE.TXT mine.orig
printf 'hers 2\r\nhers 1\r\n' >HERS.TXT
cp HERS.TXT hers.orig
ln -s MINE.TXT TAGS.TXT
python3 - <<'PY' &
import os
for i in range(20000):
    target = "MINE.TXT" if i % 2 else "HERS.TXT"
    os.symlink(target, "swap.lnk")
    os.rename("swap.lnk", "TAGS.TXT")
PY
swapper=$!
runs=0
while kill -0 "$swapper" 2>/dev/null && ((runs < 40)); do
  sort_same TAGS.TXT
  runs=$((runs + 1))
  [[ $status == 0 ]] || check "renamed links: report" "$(expected_report 065)" "$err"
done
wait "$swapper"
for f in mine hers; do
  F=${f^^}.TXT
  check_that "renamed links: $F holds lines that are not its own" \
    bash -c 'cmp -s "$1.orig" "$2" || cmp -s <(LC_ALL=C sort -s "$1.orig") "$2"' _ "$f" "$F"
done
check "renamed links: mode of the runner's file" 600 "$(stat -c %a MINE.TXT)"
rm -f MINE.TXT HERS.TXT TAGS.TXT mine.orig hers.orig

# --- a kill while the sort reads: the file as it was, nothing beside it
rm_all
cp big.orig BIG.TXT
start_same BIG.TXT
kill -KILL "$pid"
wait "$pid" 2>/dev/null
check_file "killed while reading" big.orig BIG.TXT
check "killed while reading: names" "BIG.TXT big.orig big.want small.orig small.want " "$(names)"

# --- a kill while the sorted file is written: the original or the sorted
# file, never a mix; nothing beside it
rm_all
cp big.orig BIG.TXT
start_same BIG.TXT
# The sorted file is unnamed beside the input: a descriptor of this
# directory that has no name.
writing() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "$work/#"; }
wait_until 60 writing || ! kill -0 "$pid" 2>/dev/null
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
check_that "killed while writing: BIG.TXT is neither the original nor sorted" \
  bash -c 'cmp -s big.orig BIG.TXT || cmp -s big.want BIG.TXT'
check "killed while writing: names" "BIG.TXT big.orig big.want small.orig small.want " "$(names)"

# --- what the file is: a table of cases, each checked byte for byte and by
# stat. MODE OWNER LINKED: OWNER "-" is the runner; LINKED adds a hard link.
root=0
[[ $(id -u) == 0 ]] && root=1
while read -r what mode owner linked; do
  [[ "$owner" != - && $root == 0 ]] && continue  # giving a file away needs root
  rm_all
  cp small.orig SMALL.TXT
  [[ "$owner" != - ]] && chown "$owner" SMALL.TXT
  chmod "$mode" SMALL.TXT
  [[ $linked == 1 ]] && ln SMALL.TXT LINK.TXT
  has_xattr=0
  xattr set SMALL.TXT 2>/dev/null && has_xattr=1
  before=$(stat_of SMALL.TXT)
  sort_same small.txt
  check "$what: status" 0 "$status"
  check_file "$what: sorted" small.want SMALL.TXT
  [[ $linked == 1 ]] && check_file "$what: the other link" small.want LINK.TXT
  check "$what: owner, group, mode, links" "$before" "$(stat_of SMALL.TXT)"
  if [[ $has_xattr == 1 ]]; then
    check "$what: extended attribute" kept "$(xattr get SMALL.TXT 2>/dev/null)"
  fi
  names_want="SMALL.TXT big.orig big.want small.orig small.want "
  [[ $linked == 1 ]] && names_want="LINK.TXT $names_want"
  check "$what: names" "$names_want" "$(names)"
done <<'EOF'
plain 640 - 0
set-user-ID 4755 - 0
other-owner-set-user-ID 4755 12345:12345 0
other-group 664 0:12345 0
hard-link 644 - 1
other-owner-hard-link 644 12345:12345 1
EOF

# --- too little room for the sorted file: the file as it was
rm_all
cp small.orig SMALL.TXT
(
  ulimit -f 8
  trap '' XFSZ
  exec "$VELMORAN" 2>err.txt < <(printf 'SMALL.TXT\tSMALL.TXT\r')
)
check "file-size limit: status" 32 "$?"
check_file "file-size limit: the file as it was" small.orig SMALL.TXT
check "file-size limit: names" "SMALL.TXT big.orig big.want small.orig small.want " "$(names)"

# --- a directory the operator may not write: the file sorted all the same
if [[ $root == 0 ]]; then
  rm_all
  mkdir ro
  cp small.orig ro/SMALL.TXT
  chmod 555 ro
  sort_same RO/SMALL.TXT
  chmod 755 ro
  check "read-only directory: status" 0 "$status"
  check_file "read-only directory: sorted" small.want ro/SMALL.TXT
  rm -rf ro
fi

finish
