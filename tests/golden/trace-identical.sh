#!/bin/sh
# trace-identical.sh RUNNER PROGRAM MACHINE.reg...
# The trace never changes an answer: on each machine, PROGRAM --json writes the
# same standard output and standard error (its hint about left-out devices
# included) and ends with the same exit status whether KOVYRMGR_TRACE is unset,
# empty, names a file or says "debugger". vyrls always traces into a file of its
# own besides what the value names; that the library answers alike when it is
# silent is system_trace_test's to show.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -ge 3 ] || { echo "usage: $0 RUNNER PROGRAM MACHINE.reg..." >&2; exit 2; }
runner=$1 program=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME [VALUE]: PROGRAM --json with the variable unset, or set to VALUE;
# leaves NAME.out, NAME.err and NAME.status.
run() {
  if [ $# -eq 1 ]; then
    env -u KOVYRMGR_TRACE "$runner" "$machine" -- "$program" --json > "$work/$1.out" 2> "$work/$1.err"
  else
    KOVYRMGR_TRACE=$2 "$runner" "$machine" -- "$program" --json > "$work/$1.out" 2> "$work/$1.err"
  fi
  echo $? > "$work/$1.status"
}

failures=0
count=0
fail() { failed=1; echo "FAILED: $name: $*"; }
for machine in "$@"; do
  name=$(basename "$machine" .reg)
  count=$((count + 1))
  rm -f "$work"/*
  run unset
  run empty ""
  run file "$(program_path "$program" "$work/trace.txt")"
  run debugger debugger
  failed=0
  # The comparison proves nothing unless the library really traced.
  [ -s "$work/trace.txt" ] || fail "no trace written to the file"
  for traced in empty file debugger; do
    cmp -s "$work/unset.status" "$work/$traced.status" ||
      fail "exit status $(cat "$work/$traced.status") with the trace $traced, $(cat "$work/unset.status") unset"
    for stream in out err; do
      if ! cmp -s "$work/unset.$stream" "$work/$traced.$stream"; then
        fail "standard $stream differs with the trace $traced:"
        diff "$work/unset.$stream" "$work/$traced.$stream" | tr -d '\r' | head -n 20 | sed 's/^/    /'
      fi
    done
  done
  if [ "$failed" = 1 ]; then
    failures=$((failures + 1))
    echo "    standard error with the trace unset:"
    sed 's/^/    /' "$work/unset.err"
  fi
done
echo "$((count - failures)) of $count machines answer alike with and without the trace"
[ "$failures" = 0 ]
