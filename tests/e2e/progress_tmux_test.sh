#!/usr/bin/env bash
# The progress line of a long sort, in a real 80x25 terminal (tmux): on row
# 17 below the form, and on standard error in argument mode; gone after the
# end, the screen then as after a short sort. Nothing on a standard error
# that is not a terminal. The sort is stopped (SIGSTOP) for a little over
# the second after which the line is due, so that its length does not
# depend on the machine's speed.
set -uo pipefail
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

# A standard error that is not a terminal gets nothing.
"$VELMORAN" big.txt out3.txt 2>err.txt &
sorter=$!
hold_sort "$sorter"
wait "$sorter"
check "standard error a file: exit status" 0 "$?"
check "standard error a file: nothing on it" "" "$(cat err.txt)"

finish
