# The one library of the end-to-end tests; source it. A script ends with
# `finish`, which prints the tally and fails when any check failed.
#
# Two ways to assert:
#   check WHAT EXPECTED ACTUAL   counts a failure and goes on
#   check_file WHAT EXPECTED_FILE ACTUAL_FILE
#   check_that WHAT [!] CMD...   counts a failure when CMD fails (succeeds)
#   require WHAT EXPECTED ACTUAL fails the script at once
#   require_that WHAT [!] CMD...
#   stop MESSAGE                 prints MESSAGE (and the terminal's screen),
#                                ends the script with status 1
#   finish                       "N passed, N failed"; fails when N failed
#
# Places and waits:
#   make_work_dir                # fresh $work (mkdtemp), made current,
#                                # removed on exit
#   wait_until SECONDS CMD...    # polls CMD; false when it never succeeds
#   tag_lines FILE COUNT SEED [MAXLEN [REPEAT%]]    # a tag-line corpus
#
# A detached tmux session of 80x25 on a private socket, for driving a
# program in a real terminal:
#
#   tmux_init                    # fresh $T_DIR (mkdtemp), made current,
#                                # cleanup on exit
#   tmux_start PROG ARGS...      # runs PROG in the terminal, TERM=$T_TERM
#   tmux_start_sh 'SHELL CMD'    # the same for a shell command line
#                                # (e.g. 'exec "$VELMORAN" < keys.txt')
#   send_keys Tab Enter C-c ...  # named keys, as tmux send-keys knows them
#   send_text 'abc'              # literal text (UTF-8 is sent as typed)
#   send_bytes '\033[1;5D'       # raw bytes, printf-style escapes
#   screen                       # the 25 rows, trailing blanks kept
#   row N                        # row N (1 to 25), trailing blanks kept
#   on_screen TEXT               # true while TEXT is on the screen
#   cursor                       # "ROW COL", counted from 1
#   require_row N TEXT           # row N, trailing blanks cut, is TEXT
#   wait_for TEXT                # until TEXT is on the screen (or stop)
#   wait_for_row N TEXT          # until row N contains TEXT
#   wait_row_is N TEXT           # until row N, trailing blanks cut, is TEXT
#   wait_cursor ROW COL          # until the cursor is there
#   wait_exit                    # until the program ends; prints its status
#   bell_count                   # bells heard so far
#   wait_bells N                 # until at least N bells were heard
#   program_pid                  # the pid of the running program
#   start_velmoran_sort IN OUT   # velmoran started; both names typed and
#                                # the form accepted
#
# The program runs under a small shell that waits after the program ends,
# so the screen and the cursor stay exactly as the program left them (tmux's
# remain-on-exit would scroll the screen to print its own notice) and the
# exit status is read from a file. tmux_start_direct runs the program as the
# pane's own process instead, with remain-on-exit: wait_exit then reads
# #{pane_dead_status}.
#
# Each wait polls for at most $T_TIMEOUT seconds (10), and counts as a
# check passed when it ends in time. Bells that arrive
# together in one write may count as one: wait for each bell after the key
# that causes it. The tests need no terminal and no standard input of their
# own.

passed=0
failed=0

# A job started with & from a script has SIGINT and SIGQUIT ignored, and a
# program leaves a signal it was started with ignored alone. A program the
# test sends signals to is started as "${at_default[@]}" PROGRAM ...: every
# signal at its default, as from a terminal (env execs it, so $! is the
# program itself).
at_default=(env --default-signal)

# _holds [!] CMD...: runs CMD; with "!", true when CMD fails.
_holds() {
  if [[ "$1" == "!" ]]; then
    shift
    ! "$@"
  else
    "$@"
  fi
}

_check_failed() {
  failed=$((failed + 1))
  echo "FAIL: $*" >&2
}

check() {
  if [[ "$2" == "$3" ]]; then
    passed=$((passed + 1))
  else
    _check_failed "$1: expected [$2], got [$3]"
  fi
}

check_file() {
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    _check_failed "$1: $3 differs from $2"
    cmp "$2" "$3" >&2 || true
  fi
}

check_that() {
  local what=$1
  shift
  if _holds "$@"; then passed=$((passed + 1)); else _check_failed "$what"; fi
}

require() {
  [[ "$2" == "$3" ]] || stop "$1: expected [$2], got [$3]"
  passed=$((passed + 1))
}

require_that() {
  local what=$1
  shift
  _holds "$@" || stop "$what"
  passed=$((passed + 1))
}

stop() {
  echo "FAIL: $*" >&2
  if [[ -n "${T_SOCK:-}" && -S "$T_SOCK" ]]; then
    echo "--- screen (cursor $(cursor)) ---" >&2
    screen | cat -A >&2 || true
    echo "---" >&2
  fi
  echo "$passed passed, $((failed + 1)) failed"
  exit 1
}

finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; false when
# it has not within SECONDS.
wait_until() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.02
  done
}

# A fresh directory $work for the test, made the current directory and
# removed at the end.
make_work_dir() {
  work=$(mktemp -d /tmp/taglines-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
}

T_TERM=${T_TERM:-tmux-256color}
T_TIMEOUT=${T_TIMEOUT:-10}
T_DIR=""
T_SOCK=""
T_MODE=""

_tmux() { tmux -S "$T_SOCK" "$@"; }

tmux_cleanup() {
  if [[ -n "$T_SOCK" && -S "$T_SOCK" ]]; then
    tmux -S "$T_SOCK" kill-server 2>/dev/null || true
  fi
  if [[ -n "$T_DIR" && -d "$T_DIR" ]]; then
    rm -rf -- "$T_DIR"
  fi
  T_DIR=""
  T_SOCK=""
}

# Makes the test's own directory, the current one, and arranges its removal
# (with the tmux server) when the script ends. Call once per script.
tmux_init() {
  T_DIR=$(mktemp -d /tmp/e2e.XXXXXXXX)
  T_SOCK="$T_DIR/sock"
  unset TMUX TMUX_PANE
  trap tmux_cleanup EXIT
  trap 'exit 130' INT TERM HUP
  cd "$T_DIR" || exit 1
}

# Stops the session of the last tmux_start (the directory stays), so that the
# next tmux_start begins afresh.
tmux_stop() {
  if [[ -S "$T_SOCK" ]]; then
    _tmux kill-server 2>/dev/null || true
  fi
  rm -f -- "$T_SOCK" "$T_DIR/status" "$T_DIR/bells" "$T_DIR/shell"
}

_tmux_server() {
  [[ -n "$T_DIR" ]] || tmux_init
  tmux_stop
  : >"$T_DIR/bells"
  # The options are set before the session exists, so that nothing the
  # program does can come before them.
  tmux -S "$T_SOCK" -f /dev/null start-server \; \
    set -g exit-empty off \; \
    set -g remain-on-exit on \; \
    set -g default-terminal "$T_TERM" \; \
    set -g status off \; \
    set -g monitor-bell on \; \
    set -g bell-action any \; \
    set -g visual-bell off \; \
    set -g history-limit 1000 \; \
    set-hook -g alert-bell "run-shell -b 'echo b >> \"$T_DIR/bells\"'"
}

# tmux_start_sh 'COMMAND LINE': runs the command line with sh in the
# terminal, TERM=$T_TERM, in the current directory.
tmux_start_sh() {
  _tmux_server
  T_MODE=held
  local holder
  # The holder passes on nothing of its own: its traps only keep it alive
  # when the terminal's signal keys reach the whole process group; the
  # program gets the default actions back at exec.
  holder='trap : INT QUIT TERM HUP; echo $$ >"$T_DIR/shell";
(eval "$1"); echo $? >"$T_DIR/status.tmp"; mv "$T_DIR/status.tmp" "$T_DIR/status";
exec sleep 1000000'
  _tmux new-session -d -s t -x 80 -y 25 -c "$PWD" \
    env TERM="$T_TERM" T_DIR="$T_DIR" sh -c "$holder" sh "$1"
}

# tmux_start PROG ARGS...: as tmux_start_sh, with the words quoted.
tmux_start() {
  local line
  printf -v line '%q ' "$@"
  tmux_start_sh "exec $line"
}

# tmux_start_direct PROG ARGS...: the program is the pane's process.
tmux_start_direct() {
  _tmux_server
  T_MODE=direct
  _tmux new-session -d -s t -x 80 -y 25 -c "$PWD" env TERM="$T_TERM" "$@"
}

send_keys() { _tmux send-keys -t t "$@"; }
send_text() { _tmux send-keys -t t -l -- "$1"; }
send_bytes() {
  local s hex=()
  printf -v s "$1"
  local i
  for ((i = 0; i < ${#s}; i++)); do
    hex+=("$(printf '%02x' "'${s:i:1}")")
  done
  _tmux send-keys -t t -H "${hex[@]}"
}

screen() {
  if [[ "$T_MODE" == direct && "$(_tmux display -p -t t '#{pane_dead}')" == 1 ]]; then
    # tmux scrolled the screen by one row to print its notice.
    _tmux capture-pane -p -N -t t -S -1 -E 23
  else
    _tmux capture-pane -p -N -t t
  fi
}

row() { screen | sed -n "${1}p"; }

cursor() {
  local y x
  read -r y x < <(_tmux display -p -t t '#{cursor_y} #{cursor_x}')
  echo "$((y + 1)) $((x + 1))"
}

bell_count() { grep -c b "$T_DIR/bells" 2>/dev/null || true; }

# _poll DESCRIPTION COMMAND...: runs COMMAND until it succeeds, at most
# $T_TIMEOUT seconds.
_poll() {
  local what=$1
  shift
  local deadline=$((SECONDS + T_TIMEOUT))
  while ! "$@"; do
    if ((SECONDS >= deadline)); then
      stop "timed out waiting for $what"
    fi
    sleep 0.05
  done
  passed=$((passed + 1))
}

on_screen() { screen | grep -qF -- "$1"; }
_row_has() { row "$1" | grep -qF -- "$2"; }
_row_is() { [[ "$(row "$1" | sed 's/ *$//')" == "$2" ]]; }
_cursor_is() { [[ "$(cursor)" == "$1 $2" ]]; }
_bells_at_least() { (($(bell_count) >= $1)); }

require_row() { require "row $1" "$2" "$(row "$1" | sed 's/ *$//')"; }

wait_for() { _poll "\"$1\" on the screen" on_screen "$1"; }
wait_for_row() { _poll "\"$2\" in row $1" _row_has "$1" "$2"; }
wait_row_is() { _poll "row $1 to be \"$2\"" _row_is "$1" "$2"; }
wait_cursor() { _poll "the cursor at $1 $2" _cursor_is "$1" "$2"; }
wait_bells() { _poll "$1 bell(s)" _bells_at_least "$1"; }

_exited() {
  if [[ "$T_MODE" == held ]]; then
    [[ -f "$T_DIR/status" ]]
    return
  fi
  local dead status
  read -r dead status < <(_tmux display -p -t t '#{pane_dead} #{pane_dead_status}')
  [[ "$dead" == 1 ]] || return 1
  if [[ -z "$status" ]]; then
    # tmux may miss the child's end: make it look again.
    kill -CHLD "$(_tmux display -p -t t '#{pid}')" 2>/dev/null || true
    return 1
  fi
  return 0
}

# Waits for the program to end and prints its exit status (128 + the
# signal's number when a signal ended it).
wait_exit() {
  _poll "the program to end" _exited
  if [[ "$T_MODE" == held ]]; then
    cat "$T_DIR/status"
  else
    _tmux display -p -t t '#{pane_dead_status}'
  fi
}

start_velmoran_sort() {
  tmux_start "${VELMORAN:?}"
  wait_for "PRESS <ENTER> KEY WHEN DONE!"
  send_text "$1"
  send_keys Tab
  send_text "$2"
  send_keys Enter
}

# True while the program runs.
program_running() { ! _exited; }

# The pid of the program of tmux_start (the process that runs the command
# line, for tmux_start_sh).
program_pid() {
  if [[ "$T_MODE" == held ]]; then
    local shell
    shell=$(cat "$T_DIR/shell")
    awk '{print $1}' "/proc/$shell/task/$shell/children"
  else
    _tmux display -p -t t '#{pane_pid}'
  fi
}

# tag_lines FILE COUNT SEED [MAXLEN [REPEAT%]]: the corpus generator's
# printable lines of 1 to MAXLEN (80) characters, CR LF ended, no trailing
# blanks, about REPEAT% (10) of them repeats of recent lines.
tag_lines() {
  "${GEN_CORPUS:?GEN_CORPUS names the corpus generator}" "$2" "$3" \
    1 "${4:-80}" "${5:-10}" 0 10 >"$1"
}
