#!/bin/sh
# trace-identical.sh RUNNER PROGRAM MACHINE.reg...
# The trace never changes an answer: on each machine, PROGRAM --json writes the
# same standard output and ends with the same exit status whether KOVYRMGR_TRACE
# is empty (the library silent), unset, names a file or says "debugger". Unset,
# vyrls points the trace at a file of its own for its hint on standard error,
# which therefore may differ; the empty run is the one without any trace.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -ge 3 ] || { echo "usage: $0 RUNNER PROGRAM MACHINE.reg..." >&2; exit 2; }
runner=$1 program=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME [VALUE]: PROGRAM --json with the variable unset, or set to VALUE;
# leaves NAME.out and NAME.status.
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
  run silent ""
  run unset
  run file "$(program_path "$program" "$work/trace.txt")"
  run debugger debugger
  failed=0
  # The comparison proves nothing unless the library really traced, and stayed
  # silent in the empty run (where unset vyrls hints, it traced).
  [ -s "$work/trace.txt" ] || fail "no trace written to the file"
  if grep -q "were left out" "$work/unset.err" && grep -q "were left out" "$work/silent.err"; then
    fail "vyrls traced although KOVYRMGR_TRACE was set, empty"
  fi
  for traced in unset file debugger; do
    cmp -s "$work/silent.status" "$work/$traced.status" ||
      fail "exit status $(cat "$work/$traced.status") with the trace $traced, $(cat "$work/silent.status") without"
    if ! cmp -s "$work/silent.out" "$work/$traced.out"; then
      fail "standard output differs with the trace $traced:"
      diff "$work/silent.out" "$work/$traced.out" | tr -d '\r' | head -n 20 | sed 's/^/    /'
    fi
  done
  if [ "$failed" = 1 ]; then
    failures=$((failures + 1))
    echo "    standard error without the trace:"
    sed 's/^/    /' "$work/silent.err"
  fi
done
echo "$((count - failures)) of $count machines answer alike with and without the trace"
[ "$failures" = 0 ]
