#!/usr/bin/env bash
# spaces on Linux text from the command line: the line ends kept, against
# sed as the oracle; -t; -i over many files; --check's exits.
set -u
source "$(dirname "$0")/lib.sh"
: "${SPACES:?SPACES must name the spaces binary}"
make_work_dir

# The oracle: blanks (with -t, blanks and tabs) before an LF, or before the
# CR of a CR LF, go.
oracle() {
  if [[ "$1" == -t ]]; then
    sed -E 's/[ \t]+(\r?)$/\1/' "$2"
  else
    sed -E 's/ +(\r?)$/\1/' "$2"
  fi
}

long=$(head -c 100000 /dev/zero | tr '\0' 'x')
cases=(
  "lf|a  \nb\t \n  c \n\n   \n"
  "lf crlf mixed|a  \nb \r\nc\r \n d\r  \r\n"
  "no final end|one \ntwo   "
  "one line, no end at all|one   "
  "long lines|${long}   \n${long}\t\t \n${long}"
  "tabs between|x \t \t\n\t \t \n"
  "ctrl-z and nul|a\x1a  \nb\x00 \n"
)
for row in "${cases[@]}"; do
  name=${row%%|*}
  printf "${row#*|}" >in.txt
  for flag in "" -t; do
    oracle "$flag" in.txt >want.txt
    "$SPACES" -q $flag in.txt out.txt
    check "$name $flag: exit status" 0 $?
    check_file "$name $flag: against sed" want.txt out.txt
    "$SPACES" $flag --line-ends=lf - - <in.txt >piped.txt
    check_file "$name $flag: through a pipe" want.txt piped.txt
  done
done

# A CR that no LF follows is data, at the end as anywhere.
printf 'one \ntwo  \r' >in.txt
"$SPACES" in.txt out.txt
check_file "a last CR" <(printf 'one\ntwo  \r') out.txt

# A first line end of CR LF keeps the trimmer's own rules, as does
# --line-ends=tagline for Linux text.
printf 'a  \r\nb\nc \r\n' >crlf.txt
"$SPACES" crlf.txt out.txt
check_file "CR LF: the trimmer's rules" <(printf 'a\r\nb\nc\r\n') out.txt
printf 'a  \nb\n' >lf.txt
"$SPACES" --line-ends=tag lf.txt out.txt
check_file "--line-ends=tagline" <(printf 'a  \nb\n\r\n') out.txt
"$SPACES" --line-ends=crlf lf.txt out.txt 2>err.txt
check "a wrong --line-ends: exit status" 2 $?

# -i: trimmed in place, one file after another.
printf 'one  \ntwo\n' >owned.txt
chmod 640 owned.txt
owner_wanted=$(id -u):$(id -g)
if [[ $(id -u) == 0 ]]; then
  chown 65534:65534 owned.txt
  owner_wanted=65534:65534
fi
have_xattr=no
if command -v setfattr >/dev/null && setfattr -n user.tag -v kept owned.txt 2>/dev/null; then
  have_xattr=yes
fi
printf 'linked  \n' >linked.txt
ln linked.txt second-name.txt
inode=$(stat -c %i linked.txt)
printf 'clean\n' >clean.txt
touch -d '2001-01-01' clean.txt
printf '1.0' >version.txt
touch -d '2001-01-01' version.txt
printf 'bin  \n\0\n' >binary.dat
mkdir adir
"$SPACES" -i owned.txt adir linked.txt clean.txt version.txt missing.txt binary.dat 2>err.txt
check "-i with failures among good files: exit status" 1 $?
check_file "-i: trimmed" <(printf 'one\ntwo\n') owned.txt
check "-i: mode kept" 640 "$(stat -c %a owned.txt)"
check "-i: owner kept" "$owner_wanted" "$(stat -c %u:%g owned.txt)"
if [[ $have_xattr == yes ]]; then
  check "-i: extended attribute kept" kept "$(getfattr --only-values -n user.tag owned.txt)"
fi
check_file "-i: a hard link reads the trimmed lines" <(printf 'linked\n') second-name.txt
check "-i: a hard-linked file keeps its inode" "$inode" "$(stat -c %i linked.txt)"
check "-i: a clean file is not written" 2001-01-01 "$(date -r clean.txt +%F)"
check "-i: a clean line without an end is not written" 2001-01-01 "$(date -r version.txt +%F)"
check_file "-i: no line end is added" <(printf '1.0') version.txt
check_file "-i: a binary file unchanged" <(printf 'bin  \n\0\n') binary.dat
check_that "-i: the binary file named" grep -q '^spaces: binary.dat: binary file' err.txt
check_that "-i: the directory named" grep -q '^spaces: adir: ' err.txt
check_that "-i: the missing file named" grep -q '^spaces: missing.txt: File not found' err.txt
check "-i: a report line per file left" 3 "$(wc -l <err.txt)"
"$SPACES" -i clean.txt owned.txt
check "-i, all clean: exit status" 0 $?
"$SPACES" -i - 2>/dev/null
check "-i -: exit status" 2 $?

# In place and in a check a file is Linux text unless the trimmer's rules
# are asked for: nothing but the blanks at the ends of lines changes, and
# the check names what -i would change.
printf 'a\r\nb\x1ac \r\nmore data\r\n' >ctrlz.txt
printf 'progress 10%%\rprogress 100%%  \ndone   \nend\n' >progress.log
printf 'a\rb\r' >cr-only.txt
printf 'a\r\nb' >crlf-no-end.txt
for f in ctrlz.txt progress.log cr-only.txt crlf-no-end.txt; do
  oracle "" "$f" >"$f.want"
  "$SPACES" --check "$f" >found.txt
  status=$?
  check "--check $f: exit status" "$(cmp -s "$f" "$f.want" && echo 0 || echo 1)" "$status"
  "$SPACES" -i "$f"
  check_file "-i $f: against sed" "$f.want" "$f"
done
# A FIFO among the files to check is refused at once, not waited on.
mkfifo fifo.txt
timeout 10 "$SPACES" --check fifo.txt 2>err.txt
check "--check of a FIFO: exit status" 2 $?
check_that "--check of a FIFO: named" grep -q '^spaces: fifo.txt: ' err.txt
rm -f fifo.txt

# --check writes nothing and names the first line to trim.
printf 'a\nb \nc \n' >dirty.txt
cp dirty.txt dirty.before
"$SPACES" --check clean.txt dirty.txt >found.txt
check "--check with a file to trim: exit status" 1 $?
check_file "--check: the file and its first line" <(printf 'dirty.txt:2\n') found.txt
check_file "--check: the file unchanged" dirty.before dirty.txt
printf 'tab\t\n' >tab.txt
"$SPACES" --check tab.txt clean.txt >found.txt
check "--check, nothing to trim: exit status" 0 $?
"$SPACES" --check -t tab.txt >found.txt
check "--check -t, a tab to trim: exit status" 1 $?
"$SPACES" --check missing.txt 2>/dev/null
check "--check of a missing file: exit status" 2 $?
"$SPACES" --check 2>/dev/null
check "--check without files: exit status" 2 $?
"$SPACES" --check -i clean.txt 2>/dev/null
check "--check with -i: exit status" 2 $?

finish
