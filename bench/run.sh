#!/usr/bin/env bash
# bench/run.sh: build the optimised host target (host-release preset, no
# sanitizers), run the benchmarks and print one markdown report: session open
# against its floor, growth from N = 100 to N = 1,000, query cost, thread
# scaling, memory of an open session, and callgrind instruction counts as the
# repeatable figure beside the times. The report goes to stdout and to
# <build>/bench-results/bench-<time>.md; Google Benchmark's own output goes to
# the .log beside it. Figures only: nothing here fails on a time.
#
#   bench/run.sh [--quick] [--no-callgrind] [--windows]
#   bench/run.sh --compare OLD.md NEW.md
#
#   --quick         fewer sizes, short runs (a smoke run of the whole script)
#   --no-callgrind  leave out the instruction counts
#   --windows       also build the Windows target and run its self-timed mode
#                   under Wine (slow: every registry call goes to wineserver)
#   --compare       the session open rows of two reports side by side
#
# Environment: KOVYR_BENCH_BUILD (default build/host-release),
# KOVYR_BENCH_WINDOWS_BUILD (default build/bench-windows),
# KOVYR_BENCH_ARGS (extra arguments for kovyr_bench, e.g. Google Benchmark flags).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

compare_reports() {
  # Joins the rows of the session open tables of two reports by target, setting and shape.
  awk -F'|' '
    /^## / { top = ($0 ~ /Windows/) ? "Windows" : "host"; setting = "" }
    /^### / { setting = ($0 ~ /no other session/) ? "cold" : ($0 ~ /another session/) ? "warm" : "" }
    setting != "" && /^\| *[0-9]+ *\| *[0-9]+ *\| *[0-9]+ *\| *(yes|no) *\|/ {
      key = top "|" setting "|" $2 "|" $3 "|" $4 "|" $5
      if (FNR == NR) { old[key] = $6 "|" $8 } else { new[key] = $6 "|" $8; order[++n] = key }
    }
    END {
      print "| target | setting | N | P | M | plug-in | open (old) | open/floor (old) | open (new) | open/floor (new) |"
      print "|---|---|---:|---:|---:|:---:|---:|---:|---:|---:|"
      for (i = 1; i <= n; ++i) {
        k = order[i]; split(k, f, "|"); split(old[k], o, "|"); split(new[k], w, "|")
        printf "| %s | %s |%s|%s|%s|%s| %s | %s | %s | %s |\n", f[1], f[2], f[3], f[4], f[5], f[6], o[1], o[2], w[1], w[2]
      }
    }' "$1" "$2"
}

if [ "${1:-}" = "--compare" ]; then
  [ $# -eq 3 ] || { echo "usage: bench/run.sh --compare OLD.md NEW.md" >&2; exit 2; }
  compare_reports "$2" "$3"
  exit 0
fi

quick=0
callgrind=1
windows=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --no-callgrind) callgrind=0 ;;
    --windows) windows=1 ;;
    *) echo "bench/run.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

build=${KOVYR_BENCH_BUILD:-$root/build/host-release}
jobs=$(nproc 2>/dev/null || echo 2)
log() { printf '== %s\n' "$*" >&2; }

log "configure and build: host-release in $build"
cmake --preset host-release -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target kovyr_bench kovyr_bench_memory >/dev/null

results=$build/bench-results
mkdir -p "$results"
stamp=$(date +%Y%m%d-%H%M%S)
report=$results/bench-$stamp.md
gblog=$results/bench-$stamp.log
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bench_args=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=0.3)
[ $quick -eq 1 ] && bench_args=(--quick --benchmark_min_time=0.05)
# shellcheck disable=SC2206
extra=(${KOVYR_BENCH_ARGS:-})

log "timings (Google Benchmark output in $gblog)"
"$bin/kovyr_bench" "${bench_args[@]}" "${extra[@]}" --table="$work/timings.md" >"$gblog" 2>&1 ||
  { tail -20 "$gblog" >&2; exit 1; }

log "memory"
"$bin/kovyr_bench_memory" "$work/memory.md" >/dev/null

load() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }

# Queries against their floor and threads that live for the whole run, then opens and closes
# under query threads, pinned to 4 CPUs (n/a on a machine with fewer), each with the load.
row_seconds=0.3
[ $quick -eq 1 ] && row_seconds=0.1
rows_section() {
  local rows
  for rows in queries threads; do
    echo "Load average before: $(load)."
    echo
    "$bin/kovyr_bench" --rows=$rows --min-seconds=$row_seconds --figures="$work/host-$rows.tsv" |
      sed 's/^## /### /'
    echo "Load average after: $(load)."
    echo
  done
  echo "Load average before: $(load)."
  echo
  if [ "$(nproc)" -ge 4 ] && command -v taskset >/dev/null 2>&1; then
    taskset -c 0-3 "$bin/kovyr_bench" --rows=writers --cpus=4 --min-seconds=$row_seconds
  else
    "$bin/kovyr_bench" --rows=writers --cpus="$(nproc)" --min-seconds=$row_seconds
  fi | sed 's/^## /### /'
  echo "Load average after: $(load)."
  echo
}
log "queries against their floor, threads, opens under queries"
rows_section >"$work/rows.md"

callgrind_section() {
  local sizes=(100 1000) kinds=(open_warm floor_warm open_cold floor_cold)
  [ $quick -eq 1 ] && sizes=(10 100)
  local pids=()
  for n in "${sizes[@]}"; do
    for kind in "${kinds[@]}"; do
      valgrind --tool=callgrind --callgrind-out-file="$work/cg.$kind.$n" --collect-atstart=no \
        --toggle-collect=kovyrBenchMeasured "$bin/kovyr_bench" --callgrind="$kind" --endpoints="$n" \
        --ports=16 >"$work/cg.$kind.$n.log" 2>&1 &
      pids+=($!)
    done
  done
  local failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ $failed -eq 0 ] || { cat "$work"/cg.*.log >&2; return 1; }
  ir() { awk '/^(summary|totals):/ { print $2; exit }' "$work/cg.$1.$2"; }
  echo "## Instruction counts (callgrind, one session open, P = 16, M = 0, no plug-in)"
  echo
  echo "Instructions executed inside one measured vyrManager_initialize + vyrManager_finalize (or its"
  echo "floor), after one unmeasured run of the same case. Repeatable where the times are noisy."
  echo
  echo "| N | case | open (Ir) | floor (Ir) | open/floor |"
  echo "|---:|---|---:|---:|---:|"
  for n in "${sizes[@]}"; do
    for mode in warm cold; do
      local o f
      o=$(ir "open_$mode" "$n"); f=$(ir "floor_$mode" "$n")
      awk -v n="$n" -v m="$mode" -v o="$o" -v f="$f" \
        'BEGIN { printf "| %d | %s | %d | %d | %.3f |\n", n, m, o, f, o / f }'
    done
  done
  echo
  echo "Where the instructions of an open go (warm and cold alike): the platform's share is every call"
  echo "into hostwin, the stand-in bridge library and the test plug-ins with all they run; the"
  echo "allocator's is malloc, free, new and delete called from elsewhere; the rest is the library's"
  echo "own work. Target: the library's own, with the allocator it calls, at most 20 % of the platform's."
  echo
  echo "| N | case | platform (Ir) | allocator (Ir) | library's own (Ir) | own per device | own / platform | own and allocator / platform | within target |"
  echo "|---:|---|---:|---:|---:|---:|---:|---:|:---:|"
  for n in "${sizes[@]}"; do
    for mode in warm cold; do
      awk -f "$root/bench/callgrindShares.awk" "$work/cg.open_$mode.$n" |
        awk -v n="$n" -v m="$mode" '{ share = $4 / $2; withAllocator = ($3 + $4) / $2
          printf "| %d | %s | %d | %d | %d | %d | %.3f | %.3f | %s |\n", n, m, $2, $3, $4, $4 / n, share,
                 withAllocator, withAllocator <= 0.20 ? "yes" : "**no**" }'
    done
  done
  echo
  local small=${sizes[0]} large=${sizes[1]}
  for mode in warm cold; do
    awk -v s="$small" -v l="$large" -v m="$mode" -v a="$(ir "open_$mode" "$small")" \
      -v b="$(ir "open_$mode" "$large")" -v c="$(ir "floor_$mode" "$small")" -v d="$(ir "floor_$mode" "$large")" \
      'BEGIN { printf "Growth N = %d to N = %d, %s: open %.2f times, floor %.2f times (target: at most 10.5).\n", s, l, m, b / a, d / c }'
  done
  echo
}

if [ $callgrind -eq 1 ]; then
  if command -v valgrind >/dev/null 2>&1; then
    log "callgrind (runs in parallel)"
    callgrind_section >"$work/callgrind.md"
  else
    echo "valgrind is not installed: no instruction counts." >"$work/callgrind.md"
  fi
fi

windows_section() {
  local wbuild=${KOVYR_BENCH_WINDOWS_BUILD:-$root/build/bench-windows}
  log "configure and build: windows in $wbuild (benchmarks on)"
  cmake --preset windows -B "$wbuild" -DKOVYR_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$wbuild" -j "$jobs" --target kovyr_bench >/dev/null
  "$wbuild/wine-run.sh" --boot
  log "Windows build, self-timed, under Wine"
  local args=(--self-timed --min-seconds=0.2 --quick)
  "$wbuild/wine-run.sh" "$wbuild/bin/kovyr_bench.exe" "${args[@]}" --table="$work/windows-table.md" \
    >"$results/bench-$stamp-windows.log" 2>&1
  # The table file is written by a Windows program: drop its carriage returns.
  tr -d '\r' <"$work/windows-table.md" | sed 's/^## /### /; s/^# /## Windows build under Wine: /'
  echo
  log "Windows build: queries against their floor, under Wine"
  echo "Load average before: $(load)."
  echo
  "$wbuild/wine-run.sh" "$wbuild/bin/kovyr_bench.exe" --rows=queries --min-seconds=$row_seconds \
    --table="$work/windows-rows.md" --figures="$work/windows-queries.tsv" \
    >>"$results/bench-$stamp-windows.log" 2>&1
  tr -d '\r' <"$work/windows-rows.md" | sed 's/^## /### Windows build: /'
  echo "Load average after: $(load)."
  echo
  echo "### The Windows DLL under Wine against the host library, same run"
  echo
  echo "Target: at most 1.5 times the host library for the queries that stay in the snapshot."
  echo
  echo "| query | host ns | Windows under Wine ns | Windows / host | within target |"
  echo "|---|---:|---:|---:|:---:|"
  tr -d '\r' <"$work/windows-queries.tsv" |
    awk -F'\t' 'NR == FNR { host[$2] = $3; next }
      { ratio = $3 / host[$2]; target = ($2 ~ /plug-in/) ? "(no target)" : (ratio <= 1.5 ? "yes" : "**no**")
        printf "| %s | %.1f | %.1f | %.2f | %s |\n", $2, host[$2], $3, ratio, target }' \
      "$work/host-queries.tsv" -
  echo
}

{
  echo "# kovyrmgr benchmark report, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  echo "- commit: $(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)"
  echo "- cores (nproc): $(nproc)"
  echo "- CPU: $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || echo unknown)"
  echo "- load average at the start: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
  echo "- build: host-release (RelWithDebInfo, no sanitizers), hostwin's registry and device tree"
  echo
  sed 's/^## /### /; s/^# /## /' "$work/timings.md"
  echo "## Queries against their floor, threads, opens and closes under queries"
  echo
  cat "$work/rows.md"
  sed 's/^## /### /' "$work/memory.md"
  [ -f "$work/callgrind.md" ] && sed 's/^## /### /' "$work/callgrind.md"
  [ $windows -eq 1 ] && windows_section
} >"$report"

cat "$report"
log "report: $report"
