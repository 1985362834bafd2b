#!/usr/bin/env bash
# velmoran under load: eight sorts at once in one work directory, each on
# its own letter; and names in the work directory planted by someone else
# (a symbolic link, a FIFO, a directory), which are never followed or
# opened as files.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
: "${VELMORAN:?}"
make_work_dir
export TMP=$work/tmp && mkdir "$TMP"

work_files() { ls -A "$TMP" | grep -F '$SORT' || true; }

# --- eight sorts at once
# Each sort is started stopped, let go until it holds its claim file (open
# and locked, seen in /proc), and stopped again, so that all eight hold their claims at the
# same time; then all eight go on together.
for i in 1 2 3 4 5 6 7 8; do
  tag_lines "IN$i.TXT" 150000 "$i" 40 5
  LC_ALL=C sort -s "IN$i.TXT" >"want$i.txt"
done
python3 - "$VELMORAN" <<'EOF' >letters.txt
import os, signal, subprocess, sys, time
velmoran = sys.argv[1]
tmp = os.environ["TMP"]

def claim_of(pid):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            name = os.path.basename(target)
            if os.path.dirname(target) == tmp and name.startswith("$SORT") and name.endswith("$.TMP"):
                # Held means open and write-locked: stopped between the open
                # and the lock, a claim file looks stale to the next sort.
                with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                    if "WRITE" in "".join(l for l in info if l.startswith("lock:")):
                        return name[5]
    except OSError:
        pass
    return None

def wait(what, test, limit=20.0):
    end = time.monotonic() + limit
    while not test():
        if time.monotonic() > end:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.001)

def state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]

procs = []
for i in range(1, 9):
    keys = open(f"keys{i}", "w")
    keys.write(f"IN{i}.TXT\tOUT{i}.TXT\r")
    keys.close()
    p = subprocess.Popen(["sh", "-c", 'kill -STOP $$; exec "$0" <"$1" 2>"$2"',
                          velmoran, f"keys{i}", f"err{i}"])
    procs.append(p)
    wait("sort %d to stop at its start" % i, lambda: state(p.pid) == "T")
letters = []
for i, p in enumerate(procs, 1):
    os.kill(p.pid, signal.SIGCONT)
    found = []
    def holds():
        found[:] = [claim_of(p.pid)]
        return found[0] is not None
    wait(f"sort {i} to claim a letter", holds)
    os.kill(p.pid, signal.SIGSTOP)
    letters.append(found[0])
held = sorted(n for n in os.listdir(tmp) if n.endswith("$.TMP"))
for p in procs:
    os.kill(p.pid, signal.SIGCONT)
codes = [p.wait(timeout=60) for p in procs]
print("".join(letters))
print(" ".join(held))
print(" ".join(map(str, codes)))
EOF
check "eight sorts were held at their claims" 0 "$?"
check "letters claimed, in the order of the starts" ABCDEFGH "$(sed -n 1p letters.txt)"
check "claim files while all eight ran" \
  '$SORTA$.TMP $SORTB$.TMP $SORTC$.TMP $SORTD$.TMP $SORTE$.TMP $SORTF$.TMP $SORTG$.TMP $SORTH$.TMP' \
  "$(sed -n 2p letters.txt)"
check "exit statuses" "0 0 0 0 0 0 0 0" "$(sed -n 3p letters.txt)"
for i in 1 2 3 4 5 6 7 8; do
  check_file "sort $i of eight" "want$i.txt" "OUT$i.TXT"
  check "sort $i reports nothing" "" "$(cat "err$i")"
done
check "no work file left by eight sorts" "" "$(work_files)"

# --- planted names in the work directory
# run KEYS: velmoran with KEYS, bounded in time; sets status and err.
run() {
  printf "$1" >keys
  timeout 60 "$VELMORAN" <keys 2>err.txt
  status=$?
  err=$(tr -d '\r\n' <err.txt)
}
printf 'victim\r\n' >victim.txt
victim_before=$(stat -c '%s %Y %i' victim.txt)
plant_claims() {
  ln -sf "$work/victim.txt" "$TMP/\$SORTA\$.TMP"
  mkfifo "$TMP/\$SORTB\$.TMP"
  mkdir "$TMP/\$SORTC\$.TMP"
}
clear_tmp() { rm -rf "${TMP:?}"/* "${TMP:?}"/.[!.]* 2>/dev/null || true; }

plant_claims
tag_lines small.txt 2000 9 60 5
LC_ALL=C sort -s small.txt >want-small.txt
run 'SMALL.TXT\tSMALL.OUT\r'
check "planted claim names: the sort takes letter D" 0 "$status"
check_file "planted claim names: output" want-small.txt SMALL.OUT
check "planted link, FIFO and directory stay" \
  '$SORTA$.TMP $SORTB$.TMP $SORTC$.TMP' "$(work_files | tr '\n' ' ' | sed 's/ $//')"
check_that "planted claim names changed kind" bash -c \
  '[[ -L "$1/\$SORTA\$.TMP" && -p "$1/\$SORTB\$.TMP" && -d "$1/\$SORTC\$.TMP" ]]' _ "$TMP"

# More records than one generation of the memory holds (20 blocks of
# 32,768), so the spare and run files 0 and 1 are made.
tag_lines big.txt 700000 10 12 5
LC_ALL=C sort -s big.txt >want-big.txt
# plant WHAT NAME: a symbolic link to the victim, a FIFO or a directory.
plant() {
  case $1 in
    link) ln -s "$work/victim.txt" "$TMP/$2" ;;
    fifo) mkfifo "$TMP/$2" ;;
    dir) mkdir "$TMP/$2" ;;
  esac
}
# Run 0 or the spare planted: the first run file or the spare cannot be
# made, 223. Run 1 planted: the spare takes its place and the sort
# completes, but a directory cannot be renamed over: 223.
for kind in link fifo dir; do
  for name in '$SORTD$.$$$:223' '$SORTD$.000:223' '$SORTD$.001:0'; do
    file=${name%:*}
    want=${name##*:}
    [[ $kind == dir && $file == '$SORTD$.001' ]] && want=223
    clear_tmp
    plant_claims
    plant "$kind" "$file"
    rm -f BIG.OUT
    run 'BIG.TXT\tBIG.OUT\r'
    if [[ $want == 0 ]]; then
      check "planted $kind $file: completes" 0 "$status"
      check_file "planted $kind $file: output" want-big.txt BIG.OUT
    else
      check "planted $kind $file: exit status" 32 "$status"
      check "planted $kind $file: report" "Run time error number: $want " "$err"
    fi
    check "planted $kind $file: victim untouched" "$victim_before" \
      "$(stat -c '%s %Y %i' victim.txt)"
    check "planted $kind $file: victim contents" "victim" "$(tr -d '\r\n' <victim.txt)"
    left=$(work_files | grep -v -F -x -e '$SORTA$.TMP' -e '$SORTB$.TMP' -e '$SORTC$.TMP' |
      grep -v -F -x -e "$file" || true)
    check "planted $kind $file: no work file of the sort left" "" "$left"
    if [[ $kind == dir ]]; then
      check_that "planted directory $file removed" test -d "$TMP/$file"
    fi
  done
done

finish
