#!/usr/bin/env bash
# fuzz/run.sh [SECONDS] [TARGET...]
# Builds the libFuzzer programs with clang (ASan + UBSan) in build/fuzz and runs
# each target for SECONDS (default 60) from its committed corpus. New inputs go
# to build/fuzz/corpus/<target>, crashes to build/fuzz/artifacts/. A crash
# found here belongs in fuzz/corpus/<target>/ once it is fixed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds="${1:-60}"
[ $# -gt 0 ] && shift
build="$root/build/fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

(cd "$root" && cmake --preset fuzz >/dev/null)
cmake --build "$build" -j "$jobs" --target kovyr_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

mkdir -p "$build/artifacts"
failed=()
summary=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  log="$build/$target.log"
  echo "== fuzz_$target for ${seconds}s"
  start=$(date +%s)
  rc=0
  # Leaks are checked by the replay tests and scripts/leaks.sh; here they would
  # stop the run at the first input of a target that loads modules.
  (cd "$build" && ASAN_OPTIONS=detect_leaks=0 "$build/bin/fuzz_$target" \
      -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" \
      "$work" "$root/fuzz/corpus/$target") >"$log" 2>&1 || rc=$?
  elapsed=$(( $(date +%s) - start ))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  if [ $rc -ne 0 ]; then
    failed+=("$target")
    summary+=("$target: ${elapsed}s, $runs runs, CRASH (see $log)")
    grep -m3 -E 'ERROR|property broken|SUMMARY' "$log" || true
  else
    summary+=("$target: ${elapsed}s, $runs runs, no crash")
  fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ]
