#!/usr/bin/env bash
# velmoran in a real 80x25 terminal (tmux): the form as drawn, its keys and
# messages, the ways out, and the form left on the screen afterwards.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
tmux_init
unset TMP

printf 'delta\r\nalpha\r\ncharlie\r\nbravo\r\nalpha\r\n' >tags.txt
frame() {
  require_row 3 "         ┌─────────────────────────────────────────────────┐"
  require_row 4 "         │ IN/OUT ASCII TAGLINE SORT FILES                 │"
  require_row 5 "         ├─────────────────────────────────────────────────┤"
  require_row 6 "         │                                                 │"
  require_row 7 "         │ FILENAME IN:  [$1]                    │"
  require_row 8 "         │                                                 │"
  require_row 9 "         │ FILENAME OUT: [$2]                    │"
  require_row 10 "         │                                                 │"
  require_row 11 "         │ ASCENDING ORDER: [$3]  DESCENDING ORDER: [$4]     │"
  require_row 12 "         │                                                 │"
  require_row 13 "         │ USE <TAB> KEY TO TAB DOWN                       │"
  require_row 14 "         │ PRESS <ENTER> KEY WHEN DONE!                    │"
  require_row 15 "         └─────────────────────────────────────────────────┘"
}
blank12='            '

for term in tmux-256color screen xterm-256color; do
  T_TERM=$term
  # --- the form, typing into all four fields, Enter sorts descending
  tmux_start "$VELMORAN"
  wait_for "PRESS <ENTER> KEY WHEN DONE!"
  frame "$blank12" "$blank12" " " " "
  require_row 1 ""
  wait_cursor 7 27
  send_text 'tags.txt'
  send_keys Tab
  send_text 'SORTED.TXT'
  send_keys Tab
  send_text 'a'
  send_keys Tab
  send_text 'd'
  wait_for "DESCENDING ORDER: [d]"
  frame "tags.txt    " "SORTED.TXT  " a d
  send_keys Enter
  require "$term: descending sort" 0 "$(wait_exit)"
  require "$term: sorted descending" \
    "$(printf 'delta\r\ncharlie\r\nbravo\r\nalpha\r\nalpha\r\n')" "$(cat SORTED.TXT)"
  # The form stays on the screen and the cursor just below it.
  frame "tags.txt    " "SORTED.TXT  " a d
  wait_cursor 16 1
done
T_TERM=tmux-256color

# --- ascending, and a message with its bell and its removal
tmux_start "$VELMORAN"
wait_for "PRESS <ENTER> KEY WHEN DONE!"
send_text 'TAGS.TXT'
send_keys F1
wait_row_is 25 "That keystroke has no meaning here"
wait_bells 1
send_keys Tab
wait_row_is 25 ""
send_text 'up.txt'
send_keys Left Left Left Left BSpace
wait_for "FILENAME OUT: [u.txt"
send_keys Home Right IC
send_text 'p'
wait_for "FILENAME OUT: [up.txt"
send_keys Enter
require "ascending sort" 0 "$(wait_exit)"
require "sorted ascending" \
  "$(printf 'alpha\r\nalpha\r\nbravo\r\ncharlie\r\ndelta\r\n')" "$(cat up.txt)"

# --- the abort prompt, refused then confirmed
tmux_start "$VELMORAN"
wait_for "PRESS <ENTER> KEY WHEN DONE!"
send_text 'TAGS.TXT'
send_keys Tab
send_text 'ABORT.TXT'
send_keys C-k
wait_row_is 25 "Abort - Y/N ?"
send_text 'n'
wait_row_is 25 ""
send_keys C-k
wait_row_is 25 "Abort - Y/N ?"
send_text 'y'
require "confirmed abort" 0 "$(wait_exit)"
wait_cursor 25 1
require_that "the abort created the output" test ! -e ABORT.TXT
frame "TAGS.TXT    " "ABORT.TXT   " " " " "

# --- Ctrl-C on the form
tmux_start "$VELMORAN"
wait_for "PRESS <ENTER> KEY WHEN DONE!"
send_text 'TAGS.TXT'
send_keys Tab
send_text 'CTRLC.TXT'
send_keys C-c
require "Ctrl-C on the form" 64 "$(wait_exit)"
require_that "Ctrl-C created the output" test ! -e CTRLC.TXT

# --- a fatal error report comes below the form
tmux_start "$VELMORAN"
wait_for "PRESS <ENTER> KEY WHEN DONE!"
send_text 'NONE.TXT'
send_keys Tab
send_text 'OUT.TXT'
send_keys Enter
require "missing input" 32 "$(wait_exit)"
require_row 17 "Run time error number: 013"
frame "NONE.TXT    " "OUT.TXT     " " " " "

# --- pasted glyphs of Enter, end of file and the abort key are text: they
# stay in the field as typed, and the name they make is refused.
tmux_start "$VELMORAN"
wait_for "PRESS <ENTER> KEY WHEN DONE!"
send_text 'T♪→♂'
send_keys Tab
send_text 'OUT.TXT'
wait_for "FILENAME OUT: [OUT.TXT"
frame "T♪→♂        " "OUT.TXT     " " " " "
send_keys Enter
require "a name of glyphs" 32 "$(wait_exit)"
require_row 17 "Run time error number: 004"
require_that "a refused input name created the output" test ! -e OUT.TXT

# --- bytes that are no UTF-8, typed or pasted, are characters of their own
# (their code page 437 glyphs: 0xFF a no-break space, 0xC3 and 0xE0 as
# drawn) and the keys after them reach the form.
tmux_start "$VELMORAN"
wait_for "PRESS <ENTER> KEY WHEN DONE!"
send_bytes 'x\377\303y\340\200'
wait_for "FILENAME IN:  [x$(printf '\302\240')├yαÇ"
send_keys C-z
wait_for "FILENAME IN:  [$blank12]"
send_bytes '\303'
wait_for "FILENAME IN:  [├"
send_keys BSpace
send_text 'tags.txt'
send_keys Tab
send_bytes '\360\237\t'
wait_cursor 11 30
send_keys BTab
send_text 'NOUTF8.TXT'
send_keys Enter
require "keys after bytes that are no UTF-8" 0 "$(wait_exit)"
require "sorted after bytes that are no UTF-8" \
  "$(printf 'alpha\r\nalpha\r\nbravo\r\ncharlie\r\ndelta\r\n')" "$(cat NOUTF8.TXT)"

# --- Ctrl-C during a long sort
python3 -c "
import random
r = random.Random(5)
with open('big.txt', 'w', newline='') as f:
    for i in range(3000000):
        f.write('%08x line %d\r\n' % (r.getrandbits(32), i))
"
start_velmoran_sort BIG.TXT BIG.OUT
for ((i = 0; i < 500; i++)); do [[ -e '$SORTA$.TMP' ]] && break; sleep 0.02; done
require_that "the sort did not start" test -e '$SORTA$.TMP'
send_keys C-c
require "Ctrl-C during the sort" 64 "$(wait_exit)"

finish
