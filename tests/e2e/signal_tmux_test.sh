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
    # --- spaces, in a name entry: *Break*, then the key prompt
    tmux_start "$SPACES"
    wait_for "File Name for Input: ?"
    send_text 'big.txt'
    kill -s "$sig" "$(program_pid)"
    wait_for "*Break*"
    wait_for "Hit any key to return to system"
    for _ in $(seq 1 40); do
      send_keys x
      sleep 0.05
      program_running || break
    done
    require "spaces SIG$sig in the name entry" 1 "$(wait_exit)"
    require "spaces SIG$sig: terminal modes" "$ordinary" "$(modes)"
  fi
done
finish
