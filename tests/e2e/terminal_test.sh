#!/bin/bash
# The terminal layer in a real terminal (tmux, 80x25), through the probe:
# drawing, keys, the bell, the screen and cursor left after the end, a
# signal while waiting for a key, and the refusals.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
: "${TERM_PROBE:?TERM_PROBE names the probe program}"
tmux_init

LOG="$T_DIR/log"

_log_has() { [[ -f "$LOG" ]] && grep -qxF -- "$1" "$LOG"; }
wait_log() { _poll "\"$1\" in the probe's log" _log_has "$1"; }
# The key names logged, one a line.
keys_logged() { grep -vx -e done -e 'size 25x80' "$LOG"; }
_last_key_is() { [[ -f "$LOG" && "$(keys_logged | tail -n 1)" == "$1" ]]; }

check_term() {
  T_TERM=$1
  rm -f "$LOG"
  tmux_start "$TERM_PROBE" "$LOG" 20 7
  wait_for_row 25 READY

  # Frame and field bytes as their Unicode characters.
  require "row 3 ($1)" "         ┌────────────────────┐" "$(row 3 | sed 's/ *$//')"
  require "row 4 ($1)" "         │ PROBE café ☺⌂   │" "$(row 4 | sed 's/ *$//')"
  require "row 5 ($1)" "         └────────────────────┘" "$(row 5 | sed 's/ *$//')"
  require "row 25 ($1)" "READY$(printf '%74s' '')*" "$(row 25)"
  wait_cursor 7 5

  send_keys Left C-Left C-Right C-Home C-End Home End IC DC PPage NPage Up Down
  send_keys F1 F5 F12 S-F1 C-F2 M-F3 BTab M-x
  send_text 'é'
  # Alt with Enter, Backspace, Tab and Escape; glyphs of control bytes are
  # data.
  send_keys M-Enter M-BSpace M-Tab M-Escape
  send_text '♪→'
  send_keys C-c BSpace Tab Enter C-k
  wait_log "char 0B"
  send_keys Escape
  wait_log "char 1B"
  # Bytes that are no UTF-8 are keys of their own, and the keys after them
  # come as typed: 0xFF, a lone lead byte, an overlong form, a cut sequence,
  # Alt with 0xFF; and a lead byte with nothing after it.
  send_bytes '\377a\303b\340\200c\360\237\r\033\377w'
  wait_log "char 77"
  send_bytes '\303'
  _poll "the lone lead byte in the probe's log" _last_key_is "char C3"
  require "keys ($1)" "Left
CtrlLeft
CtrlRight
CtrlHome
CtrlEnd
Home
End
Insert
Delete
PageUp
PageDown
Up
Down
F1
F5
F12
ShiftF1
CtrlF2
AltF3
ShiftTab
Alt+x
char 82
Alt+char 0D
Alt+char 08
Alt+char 09
Unknown
glyph 0D
glyph 1A
char 03
char 08
char 09
char 0D
char 0B
char 1B
char FF
char 61
char C3
char 62
char E0
char 80
char 63
char F0
char 9F
char 0D
Alt+char FF
char 77
char C3" "$(keys_logged)"

  # The bell, and a row saved and put back.
  local bells
  bells=$(bell_count)
  send_keys b
  wait_bells $((bells + 1))
  send_keys m
  wait_for_row 4 "MESSAGE OVER ROW FOUR"
  send_keys n
  wait_row_is 4 "         │ PROBE café ☺⌂   │"

  # After Close the screen stays as drawn and the cursor where asked.
  send_keys q
  wait_log closed
  wait_cursor 20 7
  require "row 3 after close ($1)" "         ┌────────────────────┐" "$(row 3 | sed 's/ *$//')"
  require "row 25 after close ($1)" "READY$(printf '%74s' '')*" "$(row 25)"
  program_running || stop "the probe ended before its last key"
  send_keys z
  require "status ($1)" 0 "$(wait_exit)"
  wait_log "any key"
  require "screen kept after exit ($1)" "         └────────────────────┘" "$(row 5 | sed 's/ *$//')"
}

for term in tmux-256color screen xterm-256color; do
  check_term "$term"
done

# The cursor shapes reach every terminal: by Ss where the entry has it,
# otherwise as the very visible (block) and the normal (underline) cursor.
_sent_has() { grep -qaF -- "$1" "$T_DIR/sent"; }
check_shapes() {
  T_TERM=$1
  local block=$2 underline=$3
  rm -f "$LOG"
  tmux_start "$TERM_PROBE" "$LOG"
  wait_for_row 25 READY
  : >"$T_DIR/sent"
  _tmux pipe-pane -t t -o "cat >>'$T_DIR/sent'"
  send_keys i
  _poll "the block cursor ($1)" _sent_has "$block"
  : >"$T_DIR/sent"
  send_keys u
  _poll "the underline cursor ($1)" _sent_has "$underline"
  send_keys q
  wait_log closed
  send_keys z
  require "status after the shapes ($1)" 0 "$(wait_exit)"
}
check_shapes xterm-256color $'\e[1 q' $'\e[3 q'
for term in screen linux; do
  check_shapes "$term" "$(tput -T "$term" cvvis)" "$(tput -T "$term" cnorm)"
done

# A signal while a key is awaited: the read ends with kInterrupted.
T_TERM=tmux-256color
rm -f "$LOG"
tmux_start "$TERM_PROBE" "$LOG"
wait_for_row 25 READY
wait_log "size 25x80"
kill -TERM "$(program_pid)"
require "status after SIGTERM" 64 "$(wait_exit)"
wait_log Interrupted
wait_log closed
wait_cursor 16 1

# A resize is a key, with the new size; the signal keys given back make
# Ctrl-C a SIGINT.
rm -f "$LOG"
tmux_start "$TERM_PROBE" "$LOG"
wait_for_row 25 READY
_tmux resize-window -t t -x 100 -y 30
wait_log Resize
wait_log "size 30x100"
send_keys s
wait_log "signal keys on"
send_keys C-c
require "status after Ctrl-C with signal keys" 64 "$(wait_exit)"
wait_log SIGINT

# Refused: an unknown TERM, and no terminal at all.
tmux_start_sh "TERM=nonesuch exec \"$TERM_PROBE\" \"$LOG\" 2>\"$T_DIR/err\""
require "status with an unknown TERM" 1 "$(wait_exit)"
require "message" 'term_probe: TERM "nonesuch" is unknown' "$(cat "$T_DIR/err")"

status=0
setsid -w "$TERM_PROBE" "$LOG" </dev/null >/dev/null 2>"$T_DIR/err" || status=$?
require "status without a terminal" 1 "$status"
require "message" "term_probe: no terminal" "$(cat "$T_DIR/err")"

finish
