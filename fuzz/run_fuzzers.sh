#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, ASan and UBSan) and
# runs each for a bounded time, all at once, each on a copy of its seed
# corpus in fuzz/corpus/<target>/, <target> the executable's name (the repository is left as it is).
#
#   FUZZ_SECONDS   seconds per target (default 60); 0 skips the run
#   FUZZ_TARGETS   the targets to run (default: every *_fuzz.cc)
#   FUZZ_KEEP      where crash inputs are kept (default build-fuzz/crashes)
#
# Prints for each target the number of inputs run; fails when a target
# finds an input that breaks it (the input is kept under FUZZ_KEEP and
# shown in hexadecimal).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${FUZZ_SECONDS:-60}
if [[ $seconds == 0 ]]; then
  echo "fuzzing skipped (FUZZ_SECONDS=0)"
  exit 0
fi

if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  while IFS= read -r f; do
    targets+=("$(basename "$f" .cc)")
  done < <(git ls-files '*_fuzz.cc')
fi
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets" >&2
  exit 1
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

# Longest input per target: enough for its input to reach every state.
max_len_of() {
  case $1 in
    file_name_fuzz) echo 16 ;;
    key_decoder_fuzz) echo 256 ;;
    entry_form_fuzz | name_entry_fuzz) echo 512 ;;
    *) echo 4096 ;;
  esac
}

work=$(mktemp -d /tmp/fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
keep=${FUZZ_KEEP:-$root/build-fuzz/crashes}

pids=()
for t in "${targets[@]}"; do
  exe=$(find build-fuzz -type f -name "$t" -perm -u+x | head -n 1)
  if [[ -z $exe ]]; then
    echo "$t: not built" >&2
    exit 1
  fi
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  if [[ ! -d fuzz/corpus/$t ]]; then
    echo "$t: no seed corpus in fuzz/corpus/$t" >&2
    exit 1
  fi
  cp fuzz/corpus/"$t"/* "$work/$t/corpus/"
  # The outer timeout only guards against a hang of libFuzzer itself.
  (
    cd "$work/$t"
    timeout --kill-after=10 $((seconds + 120)) "$root/$exe" \
      -max_total_time="$seconds" -print_final_stats=1 \
      -max_len="$(max_len_of "$t")" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$t/artifacts/" corpus >log 2>&1
  ) &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -n 1)
  printf '%-24s %12s inputs run\n' "$t" "${runs:-?}"
  shopt -s nullglob
  found=("$work/$t/artifacts/"*)
  shopt -u nullglob
  if ((rc != 0 || ${#found[@]} > 0)); then
    failed+=("$t")
    echo "$t: FAILED (exit $rc)" >&2
    grep -E 'broken invariant|ERROR|SUMMARY' "$work/$t/log" | head -n 5 >&2 || true
    mkdir -p "$keep"
    for a in "${found[@]}"; do
      cp "$a" "$keep/$t-$(basename "$a")"
      echo "  input kept as $keep/$t-$(basename "$a"):" >&2
      od -An -tx1 -v "$a" | head -n 8 >&2
    done
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing passed: ${#targets[@]} targets, ${seconds} s each"
