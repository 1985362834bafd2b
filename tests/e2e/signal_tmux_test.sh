#!/usr/bin/env bash
# Both programs in a real terminal (tmux), ended by SIGINT, SIGTERM and
# SIGHUP: afterwards the terminal is back in its ordinary modes (echo,
# canonical input, signal keys, output processing).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
tmux_init
unset TMP

# The modes of the pane's terminal that matter, as stty names them.
modes() {
  stty -a -F "$(tmux -S "$T_SOCK" display -p -t t '#{pane_tty}')" |
    tr ' ;' '\n\n' | grep -x -E -- '-?(echo|icanon|isig|icrnl|opost)' | sort | tr '\n' ' '
}
ordinary='echo icanon icrnl isig opost '

# About 4M lines: the sort runs long enough to be signalled in its middle.
python3 - <<'EOF'
import random
r = random.Random(3)
block = "".join("".join(chr(r.randint(0x21, 0x7e)) for _ in range(r.randint(1, 20))) + "\r\n"
                for _ in range(100000))
with open("big.txt", "w", newline="") as f:
    for _ in range(40):
        f.write(block)
EOF

for sig in INT TERM HUP; do
  # --- velmoran, in the middle of a sort
  rm -f ./'$SORT'* BIG.OUT
  start_velmoran_sort BIG.TXT BIG.OUT
  _poll "the sort to claim its letter" test -e '$SORTA$.TMP'
  kill -s "$sig" "$(program_pid)"
  require "velmoran SIG$sig during the sort" 64 "$(wait_exit)"
  require "velmoran SIG$sig: terminal modes" "$ordinary" "$(modes)"

  # --- velmoran, waiting for a key in the form
  tmux_start "$VELMORAN"
  wait_for "PRESS <ENTER> KEY WHEN DONE!"
  kill -s "$sig" "$(program_pid)"
  require "velmoran SIG$sig in the form" 64 "$(wait_exit)"
  require "velmoran SIG$sig in the form: terminal modes" "$ordinary" "$(modes)"

  if [[ -n "${SPACES:-}" ]]; then
    # --- spaces, in a name entry: *Break*, and the end without a wait for
    # a key (a signal from another process, not the terminal's Ctrl-C)
    tmux_start "$SPACES"
    wait_for "File Name for Input: ?"
    send_text 'big.txt'
    wait_for "big.txt"
    kill -s "$sig" "$(program_pid)"
    require "spaces SIG$sig in the name entry" 1 "$(wait_exit)"
    require_that "spaces SIG$sig: *Break*" on_screen "*Break*"
    require_that "spaces SIG$sig: a key prompt" ! on_screen "Hit any key"
    require "spaces SIG$sig: terminal modes" "$ordinary" "$(modes)"
  fi
done

# The terminal gone while the form waits for a key (the session killed):
# the sort's holder keeps the hang-up signal from the program, so only its
# reads fail. The run ends as at a hang-up; a half-filled form starts no
# sort and touches no file.
rm -f ./'$SORT'* hup.out
printf 'b\r\na\r\n' >hup.txt
tmux_start "$VELMORAN"
wait_for "PRESS <ENTER> KEY WHEN DONE!"
send_text hup.txt
send_keys Tab
send_text hup.out
wait_for "hup.out"
_tmux kill-session -t t
require "velmoran with its terminal gone in the form" 64 "$(wait_exit)"
check "velmoran with its terminal gone: no output" "" \
  "$(ls hup.out 2>/dev/null)"
check "velmoran with its terminal gone: no work file" "" \
  "$(ls ./'$SORT'* 2>/dev/null)"

# The same while the sort runs: the sort looks at its terminal as it
# brings its progress line up to date, and ends as at the hang-up signal.
# It is stopped while the terminal goes, so that it has records left to
# read when it goes on.
rm -f ./'$SORT'* BIG.OUT
start_velmoran_sort BIG.TXT BIG.OUT
_poll "the sort to claim its letter" test -e '$SORTA$.TMP'
sorter=$(program_pid)
kill -s STOP "$sorter"
_tmux kill-session -t t
kill -s CONT "$sorter"
require "velmoran with its terminal gone during the sort" 64 "$(wait_exit)"
check "velmoran with its terminal gone during the sort: work files kept" \
  '$SORTA$.TMP' "$(ls '$SORTA$.TMP' 2>/dev/null)"

if [[ -n "${SPACES:-}" ]]; then
  # The same in spaces' output name entry: a break, no file made.
  tmux_start "$SPACES"
  wait_for "File Name for Input: ?"
  send_text hup.txt
  send_keys Enter
  wait_for "File Name for Output: ?"
  send_text hup.out
  wait_for "hup.out"
  _tmux kill-session -t t
  require "spaces with its terminal gone in the name entry" 1 "$(wait_exit)"
  check "spaces with its terminal gone: no output" "" \
    "$(ls hup.out 2>/dev/null)"
fi

# A terminal stopped with Ctrl-S while the progress line is drawn on it: the
# write of the line waits, and one SIGTERM ends the run all the same, no
# later write to the terminal (the line taken away, the report) waiting.
# _writing_to PID FD: true while PID waits in a write(2) to FD.
_writing_to() {
  [[ $(cut -d' ' -f1,2 "/proc/$1/syscall" 2>/dev/null) == "1 0x$2" ]]
}
# stop_terminal_and_end PROGRAM STATUS: PROGRAM, drawing its progress line,
# is ended by SIGTERM while the terminal is stopped.
stop_terminal_and_end() {
  local pid
  wait_for "$1: "
  pid=$(program_pid)
  send_keys C-s
  _poll "$1 to wait in a write to the stopped terminal" _writing_to "$pid" 2
  kill -TERM "$pid"
  require "$1 ended by one SIGTERM at a stopped terminal" "$2" "$(wait_exit)"
  send_keys C-q
}
rm -f ./'$SORT'* big.out
tmux_start "$VELMORAN" -S 1 big.txt big.out
stop_terminal_and_end velmoran 64
tmux_stop
if [[ -n "${SPACES:-}" ]]; then
  # Lines from a FIFO, ten a second: the copy waits for them and its count
  # is drawn.
  mkfifo slow.fifo
  (for ((i = 0; i < 600; i++)); do printf 'line %d  \r\n' "$i" || break; sleep 0.1; done) \
    >slow.fifo 2>/dev/null &
  feeder=$!
  tmux_start "$SPACES" slow.fifo slow.out
  stop_terminal_and_end spaces 1
  kill "$feeder" 2>/dev/null
  wait "$feeder" 2>/dev/null
  tmux_stop
fi
finish
