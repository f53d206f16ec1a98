#!/usr/bin/env bash
# scripts/leaks.sh [REGEX]
# Builds the host target without sanitizers (host-release, in build/leaks) and runs the tests
# that go through the seven exports under valgrind memcheck: the system tests, the hostile-
# neighbour and stress tests and the fuzz corpus replays (REGEX selects others). A test passes
# with no memcheck error and no definite leak. The allocation-failure tests replace the heap
# that valgrind watches and are left out.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/leaks"
regex="${1:-^(system_|hostile_|stress_|fuzz_replay_)}"
jobs=$(nproc 2>/dev/null || echo 2)
logs="$build/valgrind"

cmake --preset host-release -B "$build" -DKOVYR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
rm -rf "$logs"
mkdir -p "$logs"

# "ctest -N -V" names each test ("Test #7: name") and its command ("7: Test command: ...").
declare -A names commands folders
while IFS= read -r line; do
  if [[ $line =~ Test\ +#([0-9]+):\ ([^ ]+) ]]; then
    names[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  elif [[ $line =~ ^([0-9]+):\ Test\ command:\ (.*)$ ]]; then
    commands[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  elif [[ $line =~ ^([0-9]+):\ Working\ Directory:\ (.*)$ ]]; then
    folders[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  fi
done < <(ctest --test-dir "$build" -N -V -R "$regex")

valgrind_options=(--tool=memcheck --error-exitcode=97 --leak-check=full
  --show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=40
  --fair-sched=try --child-silent-after-fork=yes)

run_one() {
  local number=$1 name=${names[$1]} command=${commands[$1]} folder=${folders[$1]:-$build}
  local program=${command%% *}
  program=${program//\"/}
  # Only programs of the build: scripts and CMake checks have nothing to watch.
  if [[ $program != "$build"/* ]] || ! head -c 4 "$program" 2>/dev/null | grep -q ELF; then
    echo "skip $name (not a program)"
    return 0
  fi
  local rc=0
  (cd "$folder" && eval "valgrind ${valgrind_options[*]} $command") >"$logs/$name.log" 2>&1 || rc=$?
  if [ $rc -eq 0 ]; then
    echo "clean $name"
  else
    echo "FAILED $name (exit $rc, see $logs/$name.log)"
    return 1
  fi
}

failed=0
running=0
for number in $(printf '%s\n' "${!commands[@]}" | sort -n); do
  run_one "$number" > "$logs/.result.$number" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
cat "$logs"/.result.* | sort -k2
grep -q '^FAILED' "$logs"/.result.* && failed=1
rm -f "$logs"/.result.*
[ $failed -eq 0 ] && echo "== no memcheck error, no definite leak" || echo "== memcheck found problems"
exit $failed
