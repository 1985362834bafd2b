#!/usr/bin/env bash
# The two manual pages: formatted by man with its warnings on, without a
# warning, with the sections a reader looks for, and naming every option
# the program's --help names.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
: "${VELMORAN:?}" "${SPACES:?}" "${TESTS_DIR:?}"
command -v man >/dev/null || {
  echo "man is not installed"
  exit 77
}
make_work_dir

for p in velmoran spaces; do
  page=$TESTS_DIR/../man/$p.1
  prog=$VELMORAN
  [[ $p == spaces ]] && prog=$SPACES
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" \
    >text.txt 2>warnings.txt
  check "$p.1: man's status" 0 "$?"
  check "$p.1: warnings" "" "$(cat warnings.txt)"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    check_that "$p.1: section $section" grep -qx "$section" text.txt
  done
  for option in $("$prog" --help | grep -oE -- '(^|[ ,])--?[a-z]+' | tr -d ' ,' | sort -u); do
    check_that "$p.1: option $option" grep -qF -- "$option" text.txt
  done
done
# Every exit status of velmoran, the numbers its README names, and 104, the
# number of an input that ends in the middle of a NUL escape.
for n in 0 1 2 32 64 001 007 013 024 065 104 116 201 223; do
  check_that "velmoran.1: $n" grep -qE "^ +$n( |$)" <(LC_ALL=C.UTF-8 MANWIDTH=80 \
    man -l "$TESTS_DIR/../man/velmoran.1" 2>/dev/null)
done

finish
