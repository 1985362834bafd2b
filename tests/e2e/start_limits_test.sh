#!/usr/bin/env bash
# Both programs started under an address-space limit (ulimit -v) just above
# the least that loads them, where the memory runs out before the program's
# own work or in its first steps: with the form's keys from a pipe and with
# the names on the command line, every run ends with its status and report
# (velmoran 0 or 32 and "Run time error number: NNN"; spaces 0 or 1 and its
# failure report), never of a signal (an abort, a segmentation fault), and
# the report is never written into the data.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}" "${SPACES:?}"
if [[ "${TAGLINES_SANITIZE:-}" == ON ]]; then
  # The sanitizers reserve terabytes of address space at start.
  echo "skipped: an address-space limit cannot be set under AddressSanitizer"
  exit 77
fi
make_work_dir
mkdir tmp
export TMP=$work/tmp
printf 'b  \r\na\r\n' >in.txt

# run KB PROGRAM MODE: PROGRAM under `ulimit -v KB`, its keys from a pipe
# (MODE form) or its names on the command line (MODE line; MODE dash: the
# output is standard output, a file; MODE onto-input: standard output is
# appended to the input, v.txt), with no terminal. Sets status; the report
# (standard error, then standard output) is in report.txt.
run() {
  local kb=$1 program=$2 mode=$3 keys
  rm -f out.txt tmp/* 2>/dev/null
  case $mode in
    form)
      if [[ $program == "$VELMORAN" ]]; then keys='IN.TXT\tOUT.TXT\r'; else
        keys='in.txt\rout.txt\r'
      fi
      printf "$keys" | (ulimit -v "$kb" && exec "$program" >o.txt 2>e.txt)
      ;;
    line) (ulimit -v "$kb" && exec "$program" in.txt out.txt >o.txt 2>e.txt </dev/null) ;;
    dash) (ulimit -v "$kb" && exec "$program" -q in.txt - >o.txt 2>e.txt </dev/null) ;;
    onto-input)
      cp in.txt v.txt
      (ulimit -v "$kb" && exec "$program" -q v.txt out.txt >>v.txt 2>e.txt </dev/null)
      : >o.txt
      ;;
  esac
  status=$?
  cat e.txt o.txt | tr -d '\r' | grep -v '^$' >report.txt
}

# The least limit, to 4 KB, at which PROGRAM is loaded (its loader fails
# with 127 below).
least_limit() {
  local low=1024 high=65536 mid
  while ((high - low > 4)); do
    mid=$(((low + high) / 2))
    run "$mid" "$1" line
    if [[ $status == 127 ]]; then low=$mid; else high=$mid; fi
  done
  echo "$high"
}

for program in "$VELMORAN" "$SPACES"; do
  name=$(basename "$program")
  least=$(least_limit "$program")
  echo "$name loads from ulimit -v $least"
  for mode in form line; do
    for ((kb = least; kb <= least + 512; kb += 16)); do
      run "$kb" "$program" "$mode"
      what="$name ($mode) under ulimit -v $kb"
      case "$name:$status" in
        velmoran:0 | spaces:0) ;;
        velmoran:32)
          check_that "$what: the fatal report ($(head -c 200 report.txt))" \
            grep -qE '^Run time error number: [0-9]{3} $' report.txt
          ;;
        spaces:1)
          check_that "$what: the failure report ($(head -c 200 report.txt))" \
            grep -qE ' in module SPACES   at address [0-9A-F]{4}:[0-9A-F]{4}$' \
            report.txt
          ;;
        *) check "$what: status ($(head -c 200 report.txt))" \
          "0 or its failure" "$status" ;;
      esac
      check "$what: work files left" "" "$(ls -A tmp)"
    done
  done
  # A report never goes into the data, also when the memory runs out before
  # the files are open: the standard output that is the output holds none
  # of it, and one appended to the input leaves the input as it was.
  for mode in dash onto-input; do
    for ((kb = least; kb <= least + 1024; kb += 32)); do
      run "$kb" "$program" "$mode"
      what="$name ($mode) under ulimit -v $kb"
      check "$what: no report in standard output" "" \
        "$(grep -aE 'in module|error number' o.txt || true)"
      [[ $mode == onto-input ]] && check_file "$what: input kept" in.txt v.txt
      if [[ $status != 0 ]]; then
        check_that "$what: the report on standard error" test -s e.txt
      fi
    done
  done
done
finish
