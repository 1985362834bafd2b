#!/usr/bin/env bash
# The permission bits of a new output: those of the input less the umask,
# as cp makes a copy, so that a sorted or trimmed copy of a file others may
# not read is not theirs to read; 0666 less the umask for standard input.
# An output that exists keeps its own.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}" "${SPACES:?}"
make_work_dir
unset TMP

printf 'b  \r\na\r\n' >in.txt
# NAME|INPUT MODE|UMASK|INPUT ("-": in.txt as standard input)|OUTPUT MODE
cases=(
  "a private file|600|022|in.txt|600"
  "a group's file|640|002|in.txt|640"
  "the umask takes more|664|077|in.txt|600"
  "set-user-ID dropped|4755|022|in.txt|755"
  "standard input|600|022|-|644"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name in_mode mask input want <<<"$c"
  chmod "$in_mode" in.txt
  for program in V S; do
    rm -f new.txt
    if [[ $program == V ]]; then cmd=("$VELMORAN" -q); else cmd=("$SPACES" -q); fi
    (umask "$mask" && "${cmd[@]}" "$input" new.txt <in.txt >/dev/null 2>&1)
    check "$program, $name: status" 0 "$?"
    check "$program, $name: mode" "$want" "$(stat -c %a new.txt)"
  done
done

# An existing output keeps its mode.
chmod 600 in.txt
for program in "$VELMORAN" "$SPACES"; do
  printf 'old\r\n' >out.txt
  chmod 664 out.txt
  "$program" -q in.txt out.txt >/dev/null 2>&1
  check "$(basename "$program"), an existing output: mode" 664 "$(stat -c %a out.txt)"
done

finish
