#!/usr/bin/env bash
# spaces in a real 80x25 terminal (tmux): the prompts, the editing keys,
# "Redo from start", the counter line (also while a FIFO input pauses), the
# failure report with its key prompt, and *Break* (the key prompt only after
# the terminal's own Ctrl-C).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${SPACES:?}"
tmux_init

pad14='              '
# type_names IN OUT: each name at its prompt, with Enter.
type_names() {
  wait_cursor 10 38
  send_text "$1"
  send_keys Enter
  wait_cursor 12 39
  send_text "$2"
  send_keys Enter
}
# "echo" or "-echo", as the pane's terminal stands.
echo_mode() {
  stty -a -F "$(_tmux display -p -t t '#{pane_tty}')" | tr ' ;' '\n\n' |
    grep -x -E -- '-?echo'
}
# True while the terminal shows its cursor.
cursor_shown() { [[ "$(_tmux display -p -t t '#{cursor_flag}')" == 1 ]]; }
# press_until_exit KEY: the key prompt drops keys typed during its short
# pause, so the key is pressed again until the program has ended.
press_until_exit() {
  local i
  for ((i = 0; i < 40; i++)); do
    send_keys "$1"
    for _ in 1 2 3 4 5; do
      [[ -f "$T_DIR/status" ]] && return
      sleep 0.05
    done
  done
  stop "no end after the key"
}

printf 'one   \r\ntwo\t \r\n  three  \r\n' >in.txt

# --- A normal run, with editing keys in both entries.
tmux_start "$SPACES"
wait_row_is 10 "${pad14}File Name for Input: ?"
wait_cursor 10 38
require_row 1 ""
send_text 'n.txq'
send_keys BSpace
send_text 't'
send_keys Home IC
send_text 'i'
wait_row_is 10 "${pad14}File Name for Input: ? in.txt"
wait_cursor 10 39
send_keys End Enter
wait_row_is 12 "${pad14}File Name for Output: ?"
wait_cursor 12 39
# "xout.txt", then Home and Del drop the x; C-Left / C-Right move by words.
send_text 'xout.txt'
send_keys Home DC C-Right
wait_cursor 12 43
send_keys C-Left
wait_cursor 12 39
send_keys Enter
wait_row_is 8 "         RECORD NUMBER:       3"
require "status" 0 "$(wait_exit)"
require_row 10 "${pad14}File Name for Input: ? in.txt"
require_row 12 "${pad14}File Name for Output: ? out.txt"
wait_cursor 9 1
require_that "out.txt: $(od -c out.txt)" cmp -s out.txt <(printf 'one\r\ntwo\t\r\n  three\r\n')
require_that "key prompt after a normal end" ! on_screen "Hit any key"
tmux_stop

# --- Redo from start, a bell, then the counter of a longer file.
for i in $(seq 5000); do printf 'line %d   \r\n' "$i"; done >many.txt
tmux_start "$SPACES"
wait_cursor 10 38
send_text 'many,txt'
send_keys Enter
wait_row_is 12 "Redo from start"
wait_row_is 13 "File Name for Input: ?"
wait_cursor 13 24
send_keys Up
wait_bells 1
send_text ' many.txt  '
send_keys Enter
wait_cursor 12 39
send_text 'many.out'
send_keys Enter
wait_row_is 8 "         RECORD NUMBER:   5,000"
require "status" 0 "$(wait_exit)"
require "many.out lines" 5000 "$(wc -l <many.out)"
tmux_stop

# --- A failure: the report at the cursor, then the key prompt.
tmux_start "$SPACES"
type_names 'missing.txt' 'new.txt'
wait_row_is 14 "File not found in module SPACES   at address 1C4E:008B"
wait_row_is 16 "Hit any key to return to system"
require_that "ended before the key" test ! -f "$T_DIR/status"
require_that "the cursor hidden at the key prompt" cursor_shown
# From the report to the end no key is shown: held still at the prompt
# (in its pause or in its wait), the terminal does not echo a key typed.
pid=$(program_pid)
kill -STOP "$pid"
[[ "$(echo_mode)" == -echo ]] || { kill -CONT "$pid"; stop "echo on at the key prompt"; }
send_text 'x'
kill -CONT "$pid"
press_until_exit x
require "status after the key" 1 "$(wait_exit)"
require_row 16 "Hit any key to return to system"
require "echo after the end" echo "$(echo_mode)"
require_that "new.txt created" test ! -e new.txt
tmux_stop

# --- Ctrl-C during an entry: *Break* after the entry, then the key prompt.
tmux_start "$SPACES"
wait_cursor 10 38
send_text 'in.txt'
send_keys Enter
wait_cursor 12 39
send_text 'ou'
send_keys Home C-c
wait_row_is 12 "${pad14}File Name for Output: ? ou*Break*"
wait_row_is 13 "Hit any key to return to system"
press_until_exit Enter
require "status after *Break*" 1 "$(wait_exit)"
require_that "ou created" test ! -e ou
tmux_stop

# --- Bytes that are no UTF-8 are characters of their own (their code page
# 437 glyphs) and the keys after them reach the entry: Ctrl-U, Enter, and
# Ctrl-C after a cut sequence.
tmux_start "$SPACES"
wait_cursor 10 38
send_bytes 'in\377\303'
wait_row_is 10 "${pad14}File Name for Input: ? in$(printf '\302\240')├"
send_keys C-u
wait_cursor 10 38
send_text 'in.txt'
send_keys Enter
wait_cursor 12 39
send_bytes 'ou\360\237'
wait_row_is 12 "${pad14}File Name for Output: ? ou≡ƒ"
send_keys C-c
wait_row_is 12 "${pad14}File Name for Output: ? ou≡ƒ*Break*"
wait_row_is 13 "Hit any key to return to system"
press_until_exit Enter
require "status after *Break* past bytes that are no UTF-8" 1 "$(wait_exit)"
tmux_stop

# --- Standard output redirected: the prompts still on the terminal, the
# report only in the file, no key prompt.
tmux_start_sh 'exec "$SPACES" >report.txt'
type_names 'missing.txt' 'new.txt'
require "status with output redirected" 1 "$(wait_exit)"
cmp -s report.txt <(printf '\r\nFile not found in module SPACES   at address 1C4E:008B\r\n') \
  || stop "report.txt: $(od -c report.txt)"
require_that "key prompt with output redirected" ! on_screen "Hit any key"
tmux_stop

# Two lines from a FIFO, then a pause. The counter shows the second line
# while spaces waits; a signal then ends the copy with *Break* and both lines
# written. Sent by another process, it ends the run at once; Ctrl-C typed at
# the terminal leads to the key prompt, and a signal ends that wait too.
mkfifo "$T_DIR/feed"
for stop in kill-INT kill-TERM C-c; do
  tmux_start "$SPACES"
  type_names "$T_DIR/feed" "$T_DIR/paused.txt"
  exec 6>"$T_DIR/feed"
  printf 'one  \r\ntwo  \r\n' >&6
  wait_row_is 8 "         RECORD NUMBER:       2"
  if [[ $stop == C-c ]]; then
    send_keys C-c
    wait_for "Hit any key to return to system"
    require_that "FIFO paused, $stop: the cursor hidden at the key prompt" cursor_shown
    require_that "FIFO paused, $stop: ended before the key" program_running
    kill -TERM "$(program_pid)"
  else
    kill "-${stop#kill-}" "$(program_pid)"
  fi
  require "FIFO paused, $stop: status" 1 "$(wait_exit)"
  require_that "FIFO paused, $stop: no *Break*" on_screen "*Break*"
  [[ $stop == C-c ]] ||
    require_that "FIFO paused, $stop: a key prompt" ! on_screen "Hit any key"
  exec 6>&-
  require_that "FIFO paused, $stop: the lines read are written" \
    cmp -s <(printf 'one\r\ntwo\r\n') "$T_DIR/paused.txt"
  tmux_stop
done

finish
