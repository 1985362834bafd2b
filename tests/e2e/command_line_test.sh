#!/usr/bin/env bash
# Both programs started with arguments: every form of the command, "-" for
# standard input and output, "--", help, version, a wrong option or count
# (exit 2, no file touched), names used with their letter case as given and
# the failures of names, numbered as from the screen.
# Each case is checked by its exit status and the bytes it leaves.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
: "${VELMORAN:?}" "${SPACES:?}"
make_work_dir
unset TMP

version=$(sed -n 's/^project(taglines VERSION \([0-9.]*\).*/\1/p' \
  "$TESTS_DIR/../CMakeLists.txt")
require "version from CMakeLists.txt" 1 "$([[ -n $version ]] && echo 1)"

printf 'b  \r\nc\r\na \r\n' >In.txt
printf 'a\r\nb\r\nc\r\n' >asc.want
printf 'c\r\nb\r\na\r\n' >desc.want
printf 'b\r\nc\r\na\r\n' >trim.want
cp -- In.txt -d
: >empty

# NAME|PROGRAM ARGS (eval'd)|STDIN|STATUS|STDOUT FILE|FILE|ITS CONTENTS
# STDOUT FILE "-" ignores standard output (usage texts); FILE "" checks none.
cases=(
  "sort|V In.txt out|empty|0|empty|out|asc.want"
  "sort -d|V -d In.txt out|empty|0|empty|out|desc.want"
  "sort --descending after names|V In.txt out --descending|empty|0|empty|out|desc.want"
  "sort onto a name of another case|V In.txt in.txt|empty|0|empty|in.txt|asc.want"
  "sort stdin to stdout|V - -|In.txt|0|asc.want||"
  "sort stdin to a file|V -q - out|In.txt|0|empty|out|asc.want"
  "sort a file to stdout|V -d In.txt -|empty|0|desc.want||"
  "sort stdin past its first line|after_line V - -|In.txt|0|ac.want||"
  "sort a pipe named /dev/stdin|piped V /dev/stdin out|In.txt|0|empty|out|asc.want"
  "sort a file named /dev/stdin|V /dev/stdin out|In.txt|0|empty|out|asc.want"
  "sort a pipe named /dev/fd/N|V <(cat In.txt) -|empty|0|asc.want||"
  "sort a FIFO|via_fifo ff V ff out|In.txt|0|empty|out|asc.want"
  "sort, -- before a name like an option|V -- -d out|empty|0|empty|out|asc.want"
  "sort help|V --help|empty|0|-||"
  "sort help with a name|V --help In.txt|empty|2|empty||"
  "sort -h|V -h|empty|0|-||"
  "sort version|V --version|empty|0|version.want||"
  "sort unknown option|V -x In.txt out|empty|2|empty||"
  "sort one name|V In.txt|empty|2|empty||"
  "sort three names|V In.txt out more|empty|2|empty||"
  "trim|S In.txt out|empty|0|empty|out|trim.want"
  "trim onto a name of another case|S In.txt IN.TXT|empty|0|empty|IN.TXT|trim.want"
  "trim stdin to stdout|S - -|In.txt|0|trim.want||"
  "trim, -- before a name like an option|S -q -- -d out|empty|0|empty|out|trim.want"
  "trim help|S --help|empty|0|-||"
  "trim version|S --version|empty|0|sversion.want||"
  "trim -d is no option|S -d In.txt out|empty|2|empty||"
  "trim no names|S -q|empty|2|empty||"
)
printf 'velmoran (taglines) %s\n' "$version" >version.want
printf 'spaces (taglines) %s\n' "$version" >sversion.want
printf 'a\r\nc\r\n' >ac.want
V() { "$VELMORAN" "$@"; }
S() { "$SPACES" "$@"; }
# Runs the command with standard input one line further on, through a pipe,
# or written into the FIFO named first (by a writer in the background,
# given standard input explicitly: it would read nothing otherwise).
after_line() { IFS= read -r _ && "$@"; }
piped() { cat | "$@"; }
via_fifo() {
  local fifo=$1 rc
  shift
  rm -f "$fifo" && mkfifo "$fifo" && { cat <&3 >"$fifo" & } 3<&0
  "$@"
  rc=$?
  wait
  rm -f "$fifo"
  return "$rc"
}
for c in "${cases[@]}"; do
  IFS='|' read -r what cmd stdin status want_out file want_file <<<"$c"
  rm -f out more in.txt IN.TXT
  eval "$cmd" <"$stdin" >stdout.got 2>stderr.got
  check "$what: exit status" "$status" "$?"
  [[ $want_out == - ]] || check_file "$what: standard output" "$want_out" stdout.got
  [[ -n $file ]] && check_file "$what: $file" "$want_file" "$file"
  if [[ $status == 2 ]]; then
    check "$what: no file made" "" "$(ls out more 2>/dev/null)"
    check_that "$what: usage on standard error" grep -q '^Usage: ' stderr.got
  else
    check "$what: standard error" "" "$(cat stderr.got)"
  fi
  check_file "$what: input unchanged" <(printf 'b  \r\nc\r\na \r\n') In.txt
done

# Pipes on both sides: standard input read to its end, with no size known
# ahead, and the records written in order.
tag_lines big.txt 20000 5
cat big.txt In.txt >both.txt
"$VELMORAN" both.txt both.want
cat both.txt | "$VELMORAN" - - 2>stderr.got | cat >stdout.got
check "sort pipe to pipe: exit statuses" "0 0 0" "${PIPESTATUS[*]}"
check_file "sort pipe to pipe: records as from the file" both.want stdout.got
check "sort pipe to pipe: no work file left" "" "$(ls -A | grep '^[$]' || true)"
cat big.txt | "$SPACES" - - | cat >stdout.got
check "trim pipe to pipe: exit statuses" "0 0 0" "${PIPESTATUS[*]}"
check_file "trim pipe to pipe: lines" big.txt stdout.got

# Help names the forms of the command and the man page, on standard output.
for p in velmoran spaces; do
  prog=$VELMORAN
  [[ $p == spaces ]] && prog=$SPACES
  out=$("$prog" --help)
  check_that "$p --help: usage" grep -q "^Usage: $p " <<<"$out"
  check_that "$p --help: man page" grep -q "$p(1)" <<<"$out"
done

# Failures read as they do from the screen: velmoran's number on standard
# error, exit 32; spaces' message on standard output, exit 1. No output is
# made.
too_long=$(printf 'n%.0s' {1..300})
# A path past PATH_MAX whose directory is within it: the file there could
# be reached through the directory, but the name is refused all the same.
deep=$(printf 'd%.0s' {1..200})
deep=$(printf "$deep/%.0s" {1..19})$deep
mkdir -p "$deep"
past_path_max=$deep/$too_long
past_path_max=${past_path_max:0:4200}
# NAME|PROGRAM ARGS (eval'd)|STATUS|REPORT
failures=(
  "sort missing input|V missing.txt out|32|013"
  "sort input of another case|V in.txt out|32|013"
  "sort input in a missing directory|V nodir/a.txt out|32|009"
  "sort input through a file|V In.txt/a.txt out|32|009"
  "sort input name too long|V \$too_long out|32|004"
  "sort input past PATH_MAX|V \$past_path_max out|32|004"
  "trim missing input|S missing.txt out|1|File not found"
  "trim input of another case|S in.TXT out|1|File not found"
  "trim input in a missing directory|S nodir/a.txt out|1|Path not found"
  "trim input past PATH_MAX|S \$past_path_max out|1|Bad file name"
)
for c in "${failures[@]}"; do
  IFS='|' read -r what cmd status report <<<"$c"
  rm -f out
  eval "$cmd" <empty >stdout.got 2>stderr.got
  check "$what: exit status" "$status" "$?"
  if [[ $cmd == V* ]]; then
    check_file "$what: report" \
      <(printf '\r\nRun time error number: %s \r\n' "$report") stderr.got
  else
    # On the command line a report goes to standard error unless standard
    # output is a terminal: here it is a file, which may be the data.
    check_that "$what: report" grep -q "^$report in module" <(tr -d '\r' <stderr.got)
    check "$what: nothing on standard output" "" "$(cat stdout.got)"
  fi
  check "$what: no output" "" "$(ls out 2>/dev/null)"
done

# A report never goes into the data: where standard output is the output,
# or the same file as the input, the report goes to standard error and the
# files hold the lines alone.
printf 'a  \r\n' >long.txt
head -c 40000 /dev/zero | tr '\0' x >>long.txt
printf 'ab  \r\n' >v.txt
cp v.txt v.want
printf 'a\r\n' >a.want
# NAME|COMMAND (eval'd, ^ for a pipe)|STATUS|REPORT ON STANDARD ERROR|FILE|ITS CONTENTS
report_cases=(
  "trim a pipe to a file as -|cat long.txt ^ S - - >t.txt|1|Illegal function call|t.txt|a.want"
  "trim onto standard output that is the input|S v.txt - >>v.txt|1|File already open|v.txt|v.want"
  "sort a missing input to a file as -|V missing.txt - >t.txt|32|Run time error number: 013|t.txt|empty"
)
for c in "${report_cases[@]}"; do
  IFS='|' read -r what cmd status want_err file want_file <<<"$c"
  eval "${cmd//^/|}" 2>stderr.got
  check "$what: exit status" "$status" "$?"
  check_that "$what: report on standard error" grep -q "$want_err" stderr.got
  check_file "$what: $file" "$want_file" "$file"
done

# A named output the run never opened is no place for the report either.
printf 'kept\r\n' >o.txt
"$SPACES" missing.txt o.txt >>o.txt 2>stderr.got
check "trim a missing input, standard output the named output: status" 1 $?
check_file "trim a missing input, standard output the named output: it" \
  <(printf 'kept\r\n') o.txt
check_that "trim a missing input, standard output the named output: report" \
  grep -q "File not found in module" stderr.got
"$SPACES" - ex <&- >stdout.got 2>stderr.got
check_that "trim a closed stdin onto a file: report on standard error" \
  grep -q "Bad file name or number in module" stderr.got

# Standard output that takes nothing, and a TMP that names no directory for
# the copy of standard input: what a full output and the work files give.
"$VELMORAN" In.txt - >/dev/full 2>stderr.got
check "sort to a full standard output: exit status" 32 "$?"
check_file "sort to a full standard output: report" \
  <(printf '\r\nRun time error number: 223 \r\n') stderr.got
cat In.txt | TMP=$work/none "$VELMORAN" - out 2>stderr.got
check "sort of a pipe with no TMP directory: exit status" 32 "$?"
check_file "sort of a pipe with no TMP directory: report" \
  <(printf '\r\nRun time error number: 223 \r\n') stderr.got
check "sort of a pipe with no TMP directory: no output" "" "$(ls out 2>/dev/null)"

# A standard stream that is closed: no file the program opens takes its
# descriptor. A "-" naming it fails before any file is touched (velmoran 024
# for the input, 223 for the output; spaces its bad file name or number, on
# standard error when the output is the one closed); every other run is as
# ever.
printf '\r\nRun time error number: 024 \r\n' >e024.want
printf '\r\nRun time error number: 223 \r\n' >e223.want
printf 'kept\r\n' >kept.want
printf '\r\nBad file name or number in module SPACES   at address 1C4E:00A5\r\n' \
  >bad_output.want
# NAME|PROGRAM ARGS AND THE CLOSING (eval'd, ^ for a pipe)|STATUS|STDERR|STDOUT TEXT|FILE|ITS CONTENTS
closed_cases=(
  "sort to a closed stdout|V In.txt - >&-|32|e223.want||out|"
  "sort a closed stdin|V - out <&-|32|e024.want||out|"
  "sort a closed stdin onto a file|V - ex <&-|32|e024.want||ex|kept.want"
  "sort a closed stdin to a closed stdout|V - - <&- >&-|32|e024.want||out|"
  "sort with stdout closed|V In.txt out >&-|0|empty||out|asc.want"
  "sort with stdin closed|V In.txt out <&-|0|empty||out|asc.want"
  "sort a pipe with stderr closed|cat In.txt ^ V - out 2>&-|0|-||out|asc.want"
  "sort a pipe to a pipe, stderr closed|cat In.txt ^ V - - 2>&- ^ cat >out|0|-||out|asc.want"
  "trim a closed stdin onto a file|S - ex <&-|1|-||ex|kept.want"
  "trim to a closed stdout|S In.txt - >&-|1|bad_output.want||out|"
  "trim with stdin closed|S In.txt out <&-|0|empty||out|trim.want"
  "trim with stderr closed|S In.txt out 2>&-|0|-||out|trim.want"
)
for c in "${closed_cases[@]}"; do
  IFS='|' read -r what cmd status want_err want_out file want_file <<<"$c"
  rm -f out
  cp kept.want ex
  ls -A >before.ls
  eval "${cmd//^/|}" <empty >stdout.got 2>stderr.got
  check "$what: exit status" "$status" "$?"
  [[ $want_err == - ]] || check_file "$what: standard error" "$want_err" stderr.got
  if [[ -n $want_out ]]; then
    check_that "$what: report" grep -q "$want_out" stdout.got
  fi
  if [[ -z $want_file ]]; then
    check "$what: no $file made" "" "$(ls "$file" 2>/dev/null)"
  else
    check_file "$what: $file" "$want_file" "$file"
  fi
  [[ $file == ex ]] || check_file "$what: ex untouched" kept.want ex
  check "$what: no other file" "$(grep -v '^out$' before.ls)" \
    "$(ls -A | grep -v '^out$')"
  check_file "$what: input unchanged" <(printf 'b  \r\nc\r\na \r\n') In.txt
done

# A device named as the input is read to its end like a pipe: one that
# never ends fills the copy up to the file-size limit (007), and the
# output named, which exists, is not touched.
cp In.txt out
(ulimit -f 64 && exec "$VELMORAN" /dev/zero out) 2>stderr.got
check "sort a device past the size limit: exit status" 32 "$?"
check_file "sort a device past the size limit: report" \
  <(printf '\r\nRun time error number: 007 \r\n') stderr.got
check_file "sort a device past the size limit: output untouched" In.txt out
# A directory named as the input is refused (065), the output untouched.
mkdir -p adir
"$VELMORAN" adir out 2>stderr.got
check "sort a directory: exit status" 32 "$?"
check_file "sort a directory: report" \
  <(printf '\r\nRun time error number: 065 \r\n') stderr.got
check_file "sort a directory: output untouched" In.txt out

# Two files that differ only in letter case: a name of a third case is
# neither of them.
printf 'z\r\n' >Two.txt
printf 'y\r\n' >TWO.txt
"$VELMORAN" two.txt out 2>stderr.got
check "sort two case matches: exit status" 32 "$?"
# A long name, of any characters the shell passes.
long=$(printf 'n%.0s' {1..150})' é.txt'
cp In.txt "$long"
"$VELMORAN" "$long" "$long.out"
check "sort a long name: exit status" 0 "$?"
check_file "sort a long name: output" asc.want "$long.out"

finish
