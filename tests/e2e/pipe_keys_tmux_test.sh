#!/usr/bin/env bash
# Both programs with their keys from a pipe while a terminal is there
# (tmux, 80x25): Ctrl-C typed at the terminal is the interrupt, and a
# background job runs to its end without the screen instead of being
# stopped for taking the terminal.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
: "${SPACES:?}"
tmux_init
unset TMP

# The modes of the pane's terminal that matter, as stty names them.
modes() {
  stty -a -F "$(_tmux display -p -t t '#{pane_tty}')" |
    tr ' ;' '\n\n' | grep -x -E -- '-?(echo|icanon|isig|icrnl|opost)' | sort | tr '\n' ' '
}
ordinary='echo icanon icrnl isig opost '

printf 'pear\r\napple\r\nfig\r\n' >in.txt
sorted=$'apple\r\nfig\r\npear\r\n'

# --- Ctrl-C while the keys come from a pipe that stays open: its writer
# runs in the background of a script, so the terminal's SIGINT does not
# reach it and only the signal can end the program.
mkfifo keys
tmux_start_sh '(sleep 30 >keys &); exec "$VELMORAN" <keys'
wait_for "PRESS <ENTER> KEY WHEN DONE!"
send_keys C-c
require "velmoran after Ctrl-C" 64 "$(wait_exit)"
require "velmoran after Ctrl-C: terminal modes" "$ordinary" "$(modes)"

tmux_start_sh '(sleep 30 >keys &); exec "$SPACES" <keys'
wait_for "File Name for Input: ?"
send_keys C-c
wait_row_is 10 "              File Name for Input: ? *Break*"
require "spaces after Ctrl-C" 1 "$(wait_exit)"
require "spaces after Ctrl-C: terminal modes" "$ordinary" "$(modes)"
require_that "key prompt with the keys from a pipe" ! on_screen "Hit any key"

# --- A background job of an interactive shell: it ends by itself, draws
# nothing, and the shell's screen stays as it was.
tmux_start_sh "exec env PS1='$ ' HISTFILE= bash --norc --noprofile -i"
wait_for '$'
send_text "printf 'in.txt\\tout.txt\\r' | \"\$VELMORAN\" & wait \$!; echo \"velmoran ended \$?\""
send_keys Enter
wait_for "velmoran ended 0"
require_that "velmoran's output: $(od -c out.txt)" cmp -s out.txt <(printf '%s' "$sorted")
send_text "printf 'in.txt\\rtrimmed.txt\\r' | \"\$SPACES\" & wait \$!; echo \"spaces ended \$?\""
send_keys Enter
wait_for "spaces ended 0"
require_that "spaces' output: $(od -c trimmed.txt)" cmp -s trimmed.txt in.txt
require_that "the shell's screen was not kept" on_screen "printf 'in.txt\\tout.txt"
require_that "the background job drew its screen" ! on_screen "RECORD NUMBER"
send_text "exit"
send_keys Enter
require "the shell's end" 0 "$(wait_exit)"

finish
