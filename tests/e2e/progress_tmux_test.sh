#!/usr/bin/env bash
# The progress line of a long sort, in a real 80x25 terminal (tmux): on row
# 17 below the form, and on standard error in argument mode; gone after the
# end, the screen then as after a short sort. Nothing on a standard error
# that is not a terminal, nor from a job in the shell's background. The sort
# is stopped (SIGSTOP) for a little over the second after which the line is
# due, so that its length does not depend on the machine's speed. Linux
# text shows the same line.
set -uo pipefail
# A sort of 3M lines takes seconds in a sanitizer build on a busy machine:
# every wait here may take longer than the usual ten seconds.
T_TIMEOUT=${T_TIMEOUT:-60}
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
tmux_init
unset TMP

# Stops the running sort once it has begun (its claim file is there), lets
# the second pass, and lets it go on.
hold_sort() {
  local pid=$1
  require_that "the sort has begun" wait_until 20 test -e '$SORTA$.TMP'
  kill -STOP "$pid"
  # The line is due a second into the sort: that second passes while the
  # sort is stopped.
  sleep 1.2
  kill -CONT "$pid"
}

# The screen of a short sort of the same names, to compare with.
printf 'b\r\na\r\n' >big.txt
start_velmoran_sort big.txt out.txt
check "short sort: exit status" 0 "$(wait_exit)"
screen >short.screen
tmux_stop

tag_lines big.txt 3000000 9 20

# The form: row 17, then the screen as after the short sort.
start_velmoran_sort big.txt out.txt
hold_sort "$(program_pid)"
wait_for_row 17 " records"
check_that "row 17: the sort's progress" \
  grep -qE '^(Reading|Writing)' <<<"$(row 17)"
check "long sort from the form: exit status" 0 "$(wait_exit)"
check_file "long sort from the form: the screen after the end" \
  short.screen <(screen)
tmux_stop

# Argument mode: one line on standard error, taken away at the end.
tmux_start "$VELMORAN" big.txt out2.txt
hold_sort "$(program_pid)"
wait_for "velmoran: "
check_that "argument mode: the sort's progress" \
  grep -qE 'velmoran: (Reading|Writing).* records' <<<"$(screen)"
check "long sort with arguments: exit status" 0 "$(wait_exit)"
check "long sort with arguments: the line taken away" "" \
  "$(screen | grep 'velmoran: ' || true)"
check_file "both sorts give the same output" out.txt out2.txt
tmux_stop

# Linux text (the line sort): the same line on standard error while it
# reads and writes, taken away at the end. It is stopped once it is well
# into its input (its reads past the first piece, which tells how the
# input is read, before the sort and its clock begin).
tr -d '\r' <big.txt >text.txt
bytes_read() { awk '/^rchar/ {print $2}' "/proc/$1/io" 2>/dev/null; }
read_past() { (($(bytes_read "$1") > $2)); }
tmux_start "$VELMORAN" -o text-out.txt text.txt
text_sort=$(program_pid)
require_that "the text sort is reading" wait_until 20 read_past "$text_sort" \
  $((4 << 20))
kill -STOP "$text_sort"
sleep 1.2
kill -CONT "$text_sort"
wait_for "velmoran: "
check_that "Linux text: the sort's progress" \
  grep -qE 'velmoran: (Reading|Writing).* records' <<<"$(screen)"
check "Linux text: exit status" 0 "$(wait_exit)"
check "Linux text: the line taken away" "" \
  "$(screen | grep 'velmoran: ' || true)"
LC_ALL=C sort -s text.txt >text-want.txt
check_file "Linux text: sorted" text-want.txt text-out.txt
tmux_stop

# A sort in the background of an interactive shell, with `stty tostop`: the
# line is never drawn there, so the job is never stopped for writing to the
# terminal and nothing is drawn over the prompt.
# The state of process $1 ("T" stopped), or nothing once it is gone.
process_state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null; }
not_running() { [[ -z $(process_state "$1") ]]; }
tmux_start_direct env PS1='$ ' bash --norc --noprofile -i
wait_for '$ '
send_text "stty tostop; $(printf '%q' "$VELMORAN") big.txt out4.txt & echo pid=\$!"
send_keys Enter
wait_for "pid="
job=$(screen | sed -n 's/^pid=\([0-9]*\)$/\1/p' | tail -1)
require "the background sort's pid" 1 "$([[ -n $job ]] && echo 1)"
hold_sort "$job"
stopped=
until not_running "$job"; do
  if [[ $(process_state "$job") == T ]]; then
    stopped=T
    kill -KILL "$job"
    break
  fi
  sleep 0.05
done
check "background sort: never stopped" "" "$stopped"
send_text "wait $job; echo status=\$?"
send_keys Enter
wait_for "status="
check_that "background sort: exit status" grep -q '^status=0$' <<<"$(screen)"
check "background sort: no progress line" "" \
  "$(screen | grep 'velmoran: ' || true)"
check_file "background sort: the same output" out.txt out4.txt
tmux_stop

# A standard error that is not a terminal gets nothing.
"$VELMORAN" big.txt out3.txt 2>err.txt &
sorter=$!
hold_sort "$sorter"
wait "$sorter"
check "standard error a file: exit status" 0 "$?"
check "standard error a file: nothing on it" "" "$(cat err.txt)"

finish
