#!/usr/bin/env bash
# Names in a directory other users may write (sticky and writable by all,
# as /tmp): a symbolic link another user put there is not followed, a file
# of hers is not written, and a hard link she made there to one of root's
# files is neither written nor read, whatever the kernel is set to protect.
# Needs root, to give files to other users (numbers, no accounts); skipped
# otherwise. The hard links are made by the other user with
# fs.protected_hardlinks set to 0 and put back after; where it cannot be
# set, those cases are skipped.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
if (($(id -u) != 0)); then
  echo "not root: skipped"
  exit 77
fi
make_work_dir
unset TMP
readonly other=12345 dir_owner=23456

report() { printf '\r\nRun time error number: %s \r\n' "$1" | od -An -c | tr -s ' '; }
# spaces_report MESSAGE input|output
spaces_report() {
  local at=00A5
  [[ $2 == input ]] && at=008B
  printf '\r\n%s in module SPACES   at address 1C4E:%s\r\n' "$1" "$at" | od -An -c | tr -s ' '
}

mkdir shared
chown "$dir_owner" shared
chmod 1777 shared
printf 'secret\r\n' >victim.txt
chmod 600 victim.txt
printf 'b\r\na\r\n' >shared/IN.TXT

# make_name NAME OWNER link|file: NAME in the shared directory, OWNER's.
make_name() {
  rm -f "shared/$1"
  if [[ $3 == link ]]; then ln -s "$work/victim.txt" "shared/$1"; else printf 'hers\r\n' >"shared/$1"; fi
  chown -h "$2" "shared/$1"
}
# velmoran_run KEYS: sets status and err, run in the shared directory.
velmoran_run() {
  (cd shared && printf "$1" | "$VELMORAN" 2>../err.txt)
  status=$?
  err=$(od -An -c err.txt | tr -s ' ')
}
spaces_run() {
  (cd shared && printf "$1" | setsid -w "$SPACES" >../out.txt 2>/dev/null)
  out=$(od -An -c out.txt | tr -s ' ')
}

# --- refused: another user's link (output or input), another user's file
# as the output; nothing is written anywhere.
for c in "OUT.TXT link output" "OUT.TXT file output" "LINK.TXT link input"; do
  read -r name kind role <<<"$c"
  make_name "$name" "$other" "$kind"
  if [[ $role == output ]]; then keys="IN.TXT\t$name\r"; else keys="$name\tNEW.TXT\r"; fi
  velmoran_run "$keys"
  check "velmoran, another's $kind as the $role: status" 32 "$status"
  check "velmoran, another's $kind as the $role: report" "$(report 065)" "$err"
  check "velmoran, another's $kind as the $role: victim" secret "$(tr -d '\r\n' <victim.txt)"
  [[ $kind == file ]] && check "velmoran, another's file: unchanged" hers "$(tr -d '\r\n' <"shared/$name")"
  check_that "velmoran, another's $kind as the $role: no new output" ! test -e shared/NEW.TXT
  if [[ -n "${SPACES:-}" ]]; then
    if [[ $role == output ]]; then keys="IN.TXT\r$name\r"; else keys="$name\rNEW.TXT\r"; fi
    spaces_run "$keys"
    check "spaces, another's $kind as the $role: report" "$(spaces_report 'Path/File access error' "$role")" "$out"
    check "spaces, another's $kind as the $role: victim" secret "$(tr -d '\r\n' <victim.txt)"
    [[ $kind == file ]] && check "spaces, another's file: unchanged" hers "$(tr -d '\r\n' <"shared/$name")"
  fi
done

# --- followed and written: the directory owner's link and file.
make_name OUT.TXT "$dir_owner" link
velmoran_run 'IN.TXT\tOUT.TXT\r'
check "velmoran, the directory owner's link: status" 0 "$status"
check "velmoran, the directory owner's link: written through" "ab" "$(tr -d '\r\n' <victim.txt)"
make_name OUT.TXT "$dir_owner" file
velmoran_run 'IN.TXT\tOUT.TXT\r'
check "velmoran, the directory owner's file: status" 0 "$status"
check "velmoran, the directory owner's file: written" "ab" "$(tr -d '\r\n' <shared/OUT.TXT)"
if [[ -n "${SPACES:-}" ]]; then
  make_name OUT.TXT "$dir_owner" file
  spaces_run 'IN.TXT\rOUT.TXT\r'
  check "spaces, the directory owner's file: written" "ba" "$(tr -d '\r\n' <shared/OUT.TXT)"
fi

# --- another user's file as the input is read (reading is the job).
make_name HERS.TXT "$other" file
velmoran_run 'HERS.TXT\tNEW.TXT\r'
check "velmoran, another's file as the input: status" 0 "$status"
check "velmoran, another's file as the input: sorted" hers "$(tr -d '\r\n' <shared/NEW.TXT)"

# --- ... but not sorted onto itself: that writes it, and it is hers.
printf 'z\r\ny\r\n' >shared/HERS.TXT
chown "$other" shared/HERS.TXT
before=$(stat -c '%i %u %a' shared/HERS.TXT)
velmoran_run 'HERS.TXT\tHERS.TXT\r'
check "velmoran, another's file sorted onto itself: status" 32 "$status"
check "velmoran, another's file sorted onto itself: report" "$(report 065)" "$err"
check "velmoran, another's file sorted onto itself: unchanged" "z y " "$(tr '\r\n' '  ' <shared/HERS.TXT | tr -s ' ')"
check "velmoran, another's file sorted onto itself: the same file" "$before" "$(stat -c '%i %u %a' shared/HERS.TXT)"

# --- a hard link another user made to root's file: not written as the
# output (nor sorted onto itself), not read as the input.
old_hardlinks=$(sysctl -n fs.protected_hardlinks 2>/dev/null)
if [[ -z $old_hardlinks ]] || ! sysctl -qw fs.protected_hardlinks=0 2>/dev/null; then
  echo "fs.protected_hardlinks cannot be set here: the hard-link cases are skipped"
else
  trap 'sysctl -qw fs.protected_hardlinks="$old_hardlinks"; rm -rf "$work"' EXIT
  chmod 711 "$work"  # the other user reaches the victim's name, not its data
  printf 'secret\r\n' >victim.txt
  # hard_link NAME: her link to the victim as NAME in the shared directory.
  hard_link() {
    rm -f "shared/$1"
    setpriv --reuid="$other" --regid="$other" --clear-groups ln "$work/victim.txt" "shared/$1"
  }
  hard_link OUT.TXT
  links_made=$?
  sysctl -qw fs.protected_hardlinks="$old_hardlinks"
  check "fs.protected_hardlinks put back" "$old_hardlinks" "$(sysctl -n fs.protected_hardlinks)"
  require "her hard link made" 0 "$links_made"
  rm -f shared/NEW.TXT
  for c in "IN.TXT OUT.TXT output" "OUT.TXT NEW.TXT input" "OUT.TXT OUT.TXT itself"; do
    read -r in_name out_name role <<<"$c"
    velmoran_run "$in_name\t$out_name\r"
    check "velmoran, her hard link as the $role: status" 32 "$status"
    check "velmoran, her hard link as the $role: report" "$(report 065)" "$err"
    check "velmoran, her hard link as the $role: victim" secret "$(tr -d '\r\n' <victim.txt)"
    check_that "velmoran, her hard link as the $role: no new output" ! test -e shared/NEW.TXT
    [[ $role == itself ]] && continue
    if [[ -n "${SPACES:-}" ]]; then
      spaces_run "$in_name\r$out_name\r"
      check "spaces, her hard link as the $role: report" "$(spaces_report 'Path/File access error' "$role")" "$out"
      check "spaces, her hard link as the $role: victim" secret "$(tr -d '\r\n' <victim.txt)"
      check_that "spaces, her hard link as the $role: no new output" ! test -e shared/NEW.TXT
    fi
  done
  check "her hard link stays" 2 "$(stat -c %h victim.txt)"
fi

finish
