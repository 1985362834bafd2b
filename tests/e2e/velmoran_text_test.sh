#!/usr/bin/env bash
# velmoran on Linux text from the command line: every option set against
# LC_ALL=C sort -s on generated text (long lines, NULs, case, repeats, a
# last line without its LF) and on the system's own documentation; several
# inputs, -m, -c and -C, -o onto an input, the work directory from -T,
# TMP and TMPDIR; a tag-line file keeps its bytes under the options that
# keep its order.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
: "${VELMORAN:?}"
make_work_dir
unset TMP TMPDIR
export LC_ALL=C

python3 - <<'PY'
import random
random.seed(18)
alphabet = b'aAbBzZ _\t\x00\x01\xff'
with open('gen.txt', 'wb') as f:
    for i in range(4000):
        base = random.choice([b'', b'abc', b'ABC', b'abd', b'q' * 4096,
                              b'q' * 5000])
        n = random.randint(4000, 70000) if random.random() < 0.03 \
            else random.randint(0, 90)
        piece = bytes(random.choice(alphabet) for _ in range(40))
        f.write(base + (piece * (n // 40 + 1))[:n] + b'\n')
    f.write(b'last line without its end')
PY
real=()
for f in /usr/share/doc/*/copyright; do
  [[ -r $f ]] && real+=("$f")
  ((${#real[@]} == 200)) && break
done
cat "${real[@]}" /dev/null >real.txt
[[ -s real.txt ]] || cp gen.txt real.txt

# Option sets, each against sort -s with the same options, both corpora,
# in memory and within the smallest budget (runs and merges).
for corpus in gen.txt real.txt; do
  for opts in "" "-r" "-u" "-f" "-f -u" "-r -u" "-r -f -u"; do
    for size in "" "-S 1M"; do
      # shellcheck disable=SC2086
      "$VELMORAN" $size $opts "$corpus" out.txt
      status=$?
      # shellcheck disable=SC2086
      sort -s $opts "$corpus" >want.txt
      check "$corpus [$opts $size] status" 0 "$status"
      check_file "$corpus [$opts $size]" want.txt out.txt
    done
  done
done

# Several inputs, standard input among them, as one.
split -n l/3 real.txt part.
cat part.aa part.ab part.ac | sort -s >want.txt
"$VELMORAN" -o out.txt part.aa - part.ac <part.ab
check "several inputs status" 0 "$?"
check_file "several inputs" want.txt out.txt
check "- named twice" 2 "$("$VELMORAN" -o out.txt - - </dev/null 2>/dev/null; echo $?)"

# -m: sorted inputs merged; one out of order fails, naming it, and writes
# nothing.
for p in part.aa part.ab part.ac; do sort -s "$p" >"$p.s"; done
sort -s -m part.aa.s part.ab.s part.ac.s >want.txt
"$VELMORAN" -m -o out.txt part.aa.s part.ab.s part.ac.s
check "merge status" 0 "$?"
check_file "merge" want.txt out.txt
printf 'b\na\n' >unsorted.txt
rm -f merged.txt
"$VELMORAN" -m -o merged.txt part.aa.s unsorted.txt 2>err.txt
check "merge of an input out of order" 2 "$?"
check "its message" "velmoran: unsorted.txt:2: disorder: a" "$(cat err.txt)"
check_that "no output after the disorder" ! test -e merged.txt
# The disorder found far into the inputs, after much has been merged: an
# output that was there stays as it was, standard output gets nothing.
cat part.aa.s unsorted.txt >late.txt
echo kept >merged.txt
"$VELMORAN" -m -o merged.txt part.ab.s late.txt 2>/dev/null
check "late disorder status" 2 "$?"
check "an output that was there is kept" kept "$(cat merged.txt)"
check "standard output after a late disorder" 0 \
  "$("$VELMORAN" -m part.ab.s late.txt -o - 2>/dev/null | wc -c)"
# A merge complete takes the output's place whole: a new name gets the
# mode a new file gets, a file that was there keeps its mode, and one of
# two links gives both names the merge.
sort -s -m part.aa.s part.ab.s >want.txt
rm -f merged.txt
(umask 027 && "$VELMORAN" -m -o merged.txt part.aa.s part.ab.s)
check "merge to a new name status" 0 "$?"
check_file "merge to a new name" want.txt merged.txt
check "its mode" 640 "$(stat -c %a merged.txt)"
echo kept >merged.txt
chmod 604 merged.txt
"$VELMORAN" -m -o merged.txt part.aa.s part.ab.s
check_file "merge over a file" want.txt merged.txt
check "the file's mode kept" 604 "$(stat -c %a merged.txt)"
echo kept >merged.txt
ln -f merged.txt other-link.txt
"$VELMORAN" -m -o merged.txt part.aa.s part.ab.s
check_file "merge over a file of two links" want.txt merged.txt
check_file "the other link" want.txt other-link.txt
# -u, and the output one of the inputs.
sort -s -m -u part.aa.s part.ab.s part.ac.s >want.txt
cp part.aa.s onto.txt
"$VELMORAN" -m -u -o onto.txt onto.txt part.ab.s part.ac.s
check "merge onto an input status" 0 "$?"
check_file "merge -u onto an input" want.txt onto.txt

# -c and -C: exit 0 in order, 1 with the first disorder, 2 for errors.
printf 'a\nb\nb\nc\n' >dups.txt
cases=(
  "-c|part.aa.s|0|"
  "-c|unsorted.txt|1|velmoran: unsorted.txt:2: disorder: a"
  "-C|unsorted.txt|1|"
  "--check=quiet|unsorted.txt|1|"
  "-c -u|dups.txt|1|velmoran: dups.txt:3: disorder: b"
  "-c|dups.txt|0|"
  "-c -r|dups.txt|1|velmoran: dups.txt:2: disorder: b"
)
for row in "${cases[@]}"; do
  IFS='|' read -r opts file want_status want_err <<<"$row"
  # shellcheck disable=SC2086
  "$VELMORAN" $opts "$file" 2>err.txt
  check "$opts $file status" "$want_status" "$?"
  check "$opts $file message" "$want_err" "$(cat err.txt)"
done
"$VELMORAN" -c <unsorted.txt 2>err.txt
check "-c of standard input" 1 "$?"
check "-c of standard input message" "velmoran: -:2: disorder: a" "$(cat err.txt)"
"$VELMORAN" -c missing.txt 2>/dev/null
check "-c of a missing file" 2 "$?"
"$VELMORAN" -c a b 2>/dev/null
check "-c with two names" 2 "$?"

# -o onto one of the inputs: that file gets the sorted whole.
cp part.ab self.txt
cat part.aa self.txt | sort -s >want.txt
"$VELMORAN" -o self.txt part.aa self.txt
check "onto an input status" 0 "$?"
check_file "onto an input" want.txt self.txt
cp gen.txt self.txt
sort -s gen.txt >want.txt
"$VELMORAN" self.txt self.txt
check_file "a file sorted onto itself" want.txt self.txt

# The work directory: -T over TMP over TMPDIR; one that names no
# directory is 223, touching no output.
mkdir t1 t2
printf 'old\n' >out.txt
for setting in "-T nowhere|" "-T |" "|TMPDIR=nowhere" "-T t1|TMPDIR=nowhere"; do
  IFS='|' read -r opt env_set <<<"$setting"
  # shellcheck disable=SC2086
  if [[ $opt == "-T " ]]; then  # an empty -T
    env $env_set "$VELMORAN" -T '' -S 1M real.txt out.txt 2>err.txt
  else
    env $env_set "$VELMORAN" $opt -S 1M real.txt out.txt 2>err.txt
  fi
  status=$?
  if [[ $opt == "-T t1" ]]; then
    check "$setting status" 0 "$status"
  else
    check "$setting status" 32 "$status"
    check "$setting report" "Run time error number: 223" "$(tr -d '\r' <err.txt | sed '/^$/d;s/ *$//')"
    check "$setting output untouched" old "$(cat out.txt)"
  fi
done
check "an empty TMPDIR is none" 0 "$(TMPDIR= "$VELMORAN" real.txt out.txt; echo $?)"
# One line without an end is Linux text: it is given an LF.
printf 'hello' >noend.txt
"$VELMORAN" noend.txt out.txt
check_file "one line without an end" <(printf 'hello\n') out.txt
check "TMP before TMPDIR" 0 "$(TMP=t2 TMPDIR=nowhere "$VELMORAN" real.txt out.txt; echo $?)"

# A tag-line file: today's bytes under the options that keep its order.
tag_lines tags.txt 3000 7
"$VELMORAN" tags.txt base.txt
for opts in "--line-ends=auto" "--line-ends=tagline" "--parallel=1" "-T t1" "-o out.txt"; do
  if [[ $opts == "-o out.txt" ]]; then
    "$VELMORAN" -o out.txt tags.txt
  else
    # shellcheck disable=SC2086
    "$VELMORAN" $opts tags.txt out.txt
  fi
  check_file "tag lines [$opts]" base.txt out.txt
done
"$VELMORAN" -m -o out.txt base.txt
check_file "tag lines merged" base.txt out.txt
"$VELMORAN" -c base.txt
check "tag lines in order" 0 "$?"
# --line-ends=lf reads CR as data, --line-ends=tagline an LF file as tag
# lines (records of 80).
printf 'b\r\na\r\n' >crlf.txt
"$VELMORAN" --line-ends=lf crlf.txt out.txt
check "lf forced on CR LF" "$(printf 'a\r\nb\r\n')" "$(cat out.txt)"
printf 'b\na\n' >lf.txt
"$VELMORAN" --line-ends=tagline lf.txt out.txt
check "tagline forced on LF" "$(printf 'ba\r\n')" "$(cat out.txt)"
# auto: the first LF decides; a lone CR before it is data (a progress line's
# output), as the standard sort reads it.
printf 'z 10%%\rz 100%%\nb\na\n' >progress.log
"$VELMORAN" progress.log out.txt
check_file "a lone CR before the first LF" <(LC_ALL=C sort -s progress.log) out.txt

finish
