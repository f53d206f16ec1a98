#!/bin/sh
# watch-interrupt.sh RUNNER MACHINE PROGRAM
# vyrls --watch without a count runs until Ctrl+C, and then ends cleanly:
# exit status 0, its lines written. Host only: the runner execs PROGRAM, so the
# signal reaches it.
set -u
. "$(dirname "$0")/lib.sh"
runner=$1 machine=$2 program=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$runner" "$machine" -- "$program" --watch 1 > "$out" 2>&1 &
pid=$!
wait_for_line "$out" 'watching 4 devices' 20 "$pid" || exit 1
kill -INT "$pid"
wait "$pid"
status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status after SIGINT, expected 0:"; cat "$out"; exit 1
fi
