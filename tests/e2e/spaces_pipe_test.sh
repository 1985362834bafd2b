#!/usr/bin/env bash
# The trimmer driven through a pipe: names typed on standard input, the
# report on standard output, the exit status, the output file's bytes.
set -u
source "$(dirname "$0")/lib.sh"
: "${SPACES:?SPACES must name the spaces binary}"

work=$(mktemp -d /tmp/spaces_pipe_XXXXXX)
holder_pid=""
cleanup() {
  if [[ -n "$holder_pid" ]]; then kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# Runs spaces with no controlling terminal, the given bytes as its standard
# input; leaves the exit status in $rc and standard output in ./stdout.
run() {
  printf "$1" | setsid -w "$SPACES" >stdout 2>stderr
  rc=$?
}

# True once process $1 has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }

# The report line for a message and a location.
report() { printf '\r\n%s in module SPACES   at address %s\r\n' "$1" "$2"; }

expect_rc() { check "$2: exit status" "$1" "$rc"; }
expect_stdout() { check_file "$3: standard output" <(report "$1" "$2") stdout; }
expect_file() { check_file "$3: $1" <(printf "$2") "$1"; }  # file, bytes, what

# A plain copy: trimming and the line rules, nothing on standard output.
printf 'one  \r\ntwo\t \r\n    \r\nA\r\r\nB\r\nx\0y\r\nlast  ' >in
run 'in\rout\r'
expect_rc 0 "plain copy"
expect_file out 'one\r\ntwo\t\r\n\r\nA\r\n\r\nB\r\nxy\r\nlast\r\n' "plain copy"
check_that "plain copy: standard output not empty" test ! -s stdout

# Line feeds only make one line; 0x1A ends the data.
printf 'A\nB\n' >lf
run 'lf\rout\r'
expect_file out 'A\nB\n\r\n' "line feeds only"
printf 'A \r\n\032B\r\n' >eof
run 'eof\rout\r'
expect_file out 'A\r\n' "0x1A ends the file"

# Leading blanks, a comma with "Redo from start", a quoted name.
run '  A,B\r  in  \r"out"\r'
expect_rc 0 "redo from start"
expect_file out 'one\r\ntwo\t\r\n\r\nA\r\n\r\nB\r\nxy\r\nlast\r\n' "redo from start"

# A name typed in UTF-8 stands for its character.
printf 'caf\r\n' >"café"
run 'café\rout\r'
expect_rc 0 "UTF-8 name"
expect_file out 'caf\r\n' "UTF-8 name"

# Failures, each with its report and exit status 1.
mkdir dir
printf 'keep\r\n' >old
run 'missing\rnew\r'
expect_rc 1 "missing input"
expect_stdout "File not found" "1C4E:008B" "missing input"
run 'nodir/in\rnew\r'
expect_stdout "Path not found" "1C4E:008B" "missing directory"
run '\rold\r'
expect_stdout "Bad file name or number" "1C4E:008B" "empty input name"
run 'in\r\r'
expect_stdout "Bad file name or number" "1C4E:00A5" "empty output name"
run 'in\rin\r'
expect_stdout "File already open" "1C4E:00A5" "same name twice"
expect_file in 'one  \r\ntwo\t \r\n    \r\nA\r\r\nB\r\nx\0y\r\nlast  ' "same name twice"
run 'in\rdir\r'
expect_stdout "Path/File access error" "1C4E:00A5" "directory as output"
run 'in\r/dev/full\r'
expect_rc 1 "/dev/full"
expect_stdout "Disk full" "1C4E:01A0" "/dev/full"
run 'in\rhalf'
expect_rc 1 "end of piped input"
expect_stdout "Input past end of file" "1C4E:0069" "end of piped input"
check_that "end of piped input: output file created" test ! -e half
check_that "a failed open created the output file" test ! -e new
expect_file old 'keep\r\n' "existing output kept"

# A line of 32,766 bytes is copied; one of 32,767 stops the run.
head -c 32766 /dev/zero | tr '\0' x >long
run 'long\rout\r'
expect_rc 0 "longest line"
check "longest line: output size" 32768 "$(stat -c %s out)"
{ printf 'first \r\n'; head -c 32767 /dev/zero | tr '\0' x; printf '\r\n'; } >toolong
run 'toolong\rout\r'
expect_rc 1 "too long line"
expect_stdout "Illegal function call" "1C4E:00E3" "too long line"
expect_file out 'first\r\n' "too long line keeps the lines before"

# Ctrl-C typed during an entry: a break, no report, no file opened.
run 'in\rou\003'
expect_rc 1 "Ctrl-C"
check_that "Ctrl-C: standard output not empty" test ! -s stdout
check_that "Ctrl-C: output file created" test ! -e ou

# A record lock held by another program.
if command -v python3 >/dev/null; then
  python3 -c '
import fcntl, os, sys, time
f = open(sys.argv[1], "r+")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(60)
' old locked &
  holder_pid=$!
  for _ in $(seq 100); do [[ -e locked ]] && break; sleep 0.05; done
  check_that "lock holder did not start" test -e locked
  run 'in\rold\r'
  expect_rc 1 "held lock"
  expect_stdout "Permission denied" "1C4E:00A5" "held lock"
  expect_file old 'keep\r\n' "held lock"
  kill "$holder_pid"; wait "$holder_pid" 2>/dev/null; holder_pid=""
fi

# SIGTERM during the copy: the lines read so far are written, exit status 1.
mkfifo fifo
printf 'fifo\rout\r' | setsid -w "$SPACES" >stdout 2>stderr &
spaces_pid=$!
exec 3>fifo  # returns once spaces has opened the input
printf 'one \r\n' >&3
# Until spaces has taken the line and waits for more (ppoll, syscall 271).
waiting() { [[ "$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null)" == 271 ]]; }
check_that "spaces did not wait for more of the input" wait_until 10 waiting "$spaces_pid"
kill -TERM "$spaces_pid"
wait_until 10 gone "$spaces_pid"
wait "$spaces_pid"
rc=$?
exec 3>&-
expect_rc 1 "SIGTERM during the copy"
expect_file out 'one\r\n' "SIGTERM during the copy"

# SIGTERM while a name is being typed: the break path, nothing opened.
mkfifo keys
setsid -w "$SPACES" <keys >stdout 2>stderr &
spaces_pid=$!
exec 4>keys
printf 'in\rterm' >&4
# The signal once spaces has its handler for it (SigCgt bit 15).
catches_term() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
  [[ -n "$mask" ]] && (((16#$mask >> 14) & 1))
}
check_that "spaces did not start" wait_until 10 catches_term "$spaces_pid"
kill -TERM "$spaces_pid"
wait_until 10 gone "$spaces_pid"
wait "$spaces_pid"
rc=$?
exec 4>&-
expect_rc 1 "SIGTERM during an entry"
check_that "SIGTERM during an entry: standard output not empty" test ! -s stdout
check_that "SIGTERM during an entry: output file created" test ! -e term

# SIGTERM while the open of a FIFO input waits for its writer.
mkfifo nowriter
printf 'nowriter\rfifo.out\r' >keys.txt
setsid -w "$SPACES" <keys.txt >stdout 2>stderr &
spaces_pid=$!
# Until spaces is blocked in the open (syscall 257, openat) of the FIFO.
opening() {
  [[ "$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null)" == 257 ]]
}
check_that "spaces did not wait in the open of the FIFO" wait_until 10 opening "$spaces_pid"
kill -TERM "$spaces_pid"
wait_until 10 gone "$spaces_pid"
check_that "SIGTERM while opening a FIFO: still running" gone "$spaces_pid" ||
  kill -KILL "$spaces_pid"
wait "$spaces_pid"
rc=$?
expect_rc 1 "SIGTERM while opening a FIFO"
check_that "SIGTERM while opening a FIFO: output file created" test ! -e fifo.out

finish
