#!/usr/bin/env bash
# velmoran driven through its standard input: the form's keys from a pipe,
# the sort checked against GNU sort, the failures and their exit statuses.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
make_work_dir
unset TMP

# run KEYS: velmoran with KEYS on its standard input; sets status and err.
run() {
  printf "$1" | "$VELMORAN" 2>err.txt
  status=$?
  err=$(od -An -c err.txt | tr -s ' ')
}

# --- blank names end the run silently
run '\r'
check "Enter at once" 0 "$status"
check "Enter at once writes nothing" "" "$(cat err.txt)"
run 'IN.TXT\r'
check "output name blank" 0 "$status"
run '\tOUT.TXT\r'
check "input name blank" 0 "$status"
check_that "blank input name creates no output" test ! -e OUT.TXT
run ''
check "end of input is Enter" 0 "$status"

# --- ascending and descending against GNU sort
tag_lines data.txt 20000 1
LC_ALL=C sort -s data.txt >want-asc.txt
LC_ALL=C sort -s -r data.txt >want-desc.txt
run 'DATA.TXT\tASC.TXT\r'
check "ascending sort" 0 "$status"
check_file "ascending order" want-asc.txt ASC.TXT
run 'data.txt\tdesc.txt\t\tX\r'
check "descending sort" 0 "$status"
check_file "descending order" want-desc.txt desc.txt
for mark in N 0 '*'; do
  run "data.txt\tdesc2.txt\t\t$mark\r"
  check_file "descending mark $mark" want-desc.txt desc2.txt
done
run 'data.txt\tasc2.txt\tA\r'
check_file "ascending mark alone sorts ascending" want-asc.txt asc2.txt
run 'data.txt\tasc3.txt\n'
check_file "LF is Enter from a pipe" want-asc.txt asc3.txt
check "no work file left" "" "$(ls -a | grep -F '$SORT' || true)"

# --- equal keys keep their input order in a descending sort
printf 'b\r\na\x00\x01\r\nb\x00\x09\r\n' >eq.txt
run 'EQ.TXT\tEQ.OUT\t\tD\r'
check "descending sort with control bytes" \
  "$(printf 'b\r\nb\x00\x09\r\na\x00\x01\r\n' | od -An -c)" "$(od -An -c EQ.OUT)"

# --- the same file in and out
cp data.txt same.txt
run 'SAME.TXT\tSAME.TXT\r'
check "same file" 0 "$status"
check_file "same file sorted in place" want-asc.txt same.txt

# --- failures: report on standard error, exit 32
expected_report() { printf '\r\nRun time error number: %s \r\n' "$1" | od -An -c | tr -s ' '; }

# The glyph of a control byte is text, not its key: the note (0x0D) does
# not end the form, and the name it makes is refused.
: >T
run 'T\xe2\x99\xaa\tGLYPH.OUT\r'
check "the glyph of Enter in a name" 32 "$status"
check "its report" "$(expected_report 004)" "$err"
check_that "a refused name creates no output" test ! -e GLYPH.OUT

echo keep >out.txt
run 'MISSING.TXT\tOUT.TXT\r'
check "missing input" 32 "$status"
check "missing input report" "$(expected_report 013)" "$err"
check "missing input leaves the output" keep "$(cat out.txt)"

TMP=$work/no-such-dir run 'DATA.TXT\tOUT.TXT\r'
check "TMP missing" 32 "$status"
check "TMP missing report" "$(expected_report 223)" "$err"
check "TMP missing leaves the output" keep "$(cat out.txt)"

mkdir adir
run 'DATA.TXT\tADIR\r'
check "directory as output" "$(expected_report 065)" "$err"

# A device is written as standard output is, through an unnamed file: a
# full one fails the copy out as a full standard output does, whatever the
# size (a full disk is in the file-size limit test).
printf 'short\r\n' >small.txt
run 'SMALL.TXT\t/DEV/FULL\r'
check "full device, small file" "$(expected_report 223)" "$err"
run 'DATA.TXT\t/DEV/FULL\r'
check "full device, large file" "$(expected_report 223)" "$err"
check "full device exit status" 32 "$status"

# --- abort and interrupt keys
run 'DATA.TXT\tABORT.TXT\x0by'
check "confirmed abort" 0 "$status"
check_that "confirmed abort opens nothing" test ! -e abort.txt
run 'DATA.TXT\tNOTABORT.TXT\x0bn\r'
check "refused abort goes on" 0 "$status"
check_file "refused abort sorts" want-asc.txt NOTABORT.TXT
run 'DATA.TXT\tCTRLC.TXT\x03'
check "Ctrl-C as a key" 64 "$status"
check_that "Ctrl-C opens nothing" test ! -e CTRLC.TXT

# --- work files in TMP, a held letter, and SIGINT during a sort
mkdir work
held_letter() {
  python3 - "$1" <<'EOF' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[1] + '.ready', 'w').close()
time.sleep(60)
EOF
  holder=$!
  wait_until 10 test -e "$1.ready"
}
held_letter 'work/$SORTA$.TMP'
tag_lines big.txt 400000 2
printf 'BIG.TXT\tBIG.OUT\r' >keys.txt
TMP="$work/work;/elsewhere" "${at_default[@]}" "$VELMORAN" <keys.txt 2>err.txt &
runner=$!
check_that "second letter claimed" wait_until 20 test -e 'work/$SORTB$.TMP'
wait "$runner"
check "sort beside a held letter" 0 "$?"
kill "$holder" 2>/dev/null
LC_ALL=C sort -s big.txt >want-big.txt
check_file "large sort beside a held letter" want-big.txt BIG.OUT
check "work files gone" 'work/$SORTA$.TMP' "$(ls work/* | grep -v ready)"

for i in 1 2 3 4 5; do cat big.txt; done >huge.txt
printf 'HUGE.TXT\tHUGE.OUT\r' >keys.txt
"${at_default[@]}" "$VELMORAN" <keys.txt 2>err.txt &
runner=$!
wait_until 20 test -e '$SORTA$.TMP'
kill -INT "$runner"
wait "$runner"
check "SIGINT during the sort" 64 "$?"
check_that "interrupted sort leaves its claim file" test -e '$SORTA$.TMP'

# --- a signal while the form waits for piped keys ends the run at once
for sig in TERM HUP INT; do
  mkfifo keys.fifo
  "${at_default[@]}" "$VELMORAN" <keys.fifo 2>err.txt &
  runner=$!
  exec 7>keys.fifo
  printf 'DATA.TXT' >&7
  # Waits until the program is blocked waiting for its standard input (in
  # ppoll, syscall 271, or in a read of descriptor 0).
  reading() {
    local call
    call=$(cut -d' ' -f1-2 "/proc/$runner/syscall" 2>/dev/null)
    [[ "$call" == "0 0x0" || "${call%% *}" == 271 ]]
  }
  check_that "SIG$sig: the program never waited for keys" wait_until 5 reading
  kill -"$sig" "$runner"
  check_that "SIG$sig while waiting for keys did not end the run" \
    wait_until 5 bash -c "! kill -0 $runner 2>/dev/null" || kill -KILL "$runner"
  wait "$runner"
  check "SIG$sig while waiting for keys" 64 "$?"
  exec 7>&-
  rm -f keys.fifo
done

# --- -S, -T and --parallel with no names: the form, its sort with them;
# -T in place of TMP (which names nothing here, so the sort needs -T's)
mkdir -p work.dir
printf 'DATA.TXT\tT.TXT\r' |
  TMP=$PWD/none "$VELMORAN" -S 1M -T work.dir --parallel=1 >/dev/null 2>err.txt
check "the form with -S, -T and --parallel" 0 "$?"
check_file "the form with -S, -T and --parallel: sorted" want-asc.txt T.TXT
check "-T's directory left empty" "" "$(ls -A work.dir)"
printf 'DATA.TXT\tT2.TXT\r' | TMP=$PWD/none "$VELMORAN" >/dev/null 2>&1
check "the same without -T: TMP's directory is missing" 32 "$?"
printf 'DATA.TXT\tT3.TXT\r' | "$VELMORAN" -T "$PWD/none" >/dev/null 2>err.txt
check "-T naming no directory" 32 "$?"
check_that "its report" grep -q "Run time error number: 223" err.txt
check_that "-T naming no directory: no output" test ! -e T3.TXT

# --- a FIFO named as the input in the form is read to its end, not taken
# as an empty file (which would empty the output)
mkfifo TAGS.FIF
printf 'old\r\n' >FIFO.OUT
(printf 'b\r\na\r\n' >TAGS.FIF &)
printf 'TAGS.FIF\tFIFO.OUT\r' | timeout 20 "$VELMORAN" 2>err.txt
check "a FIFO as the input: exit status" 0 "$?"
check "a FIFO as the input: sorted" "$(printf 'a\r\nb\r\n' | od -An -c)" \
  "$(od -An -c <FIFO.OUT)"
rm -f TAGS.FIF

finish
