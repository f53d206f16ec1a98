#!/bin/sh
# watch-interrupt.sh RUNNER MACHINE PROGRAM
# vyrls --watch without a count runs until Ctrl+C, and then ends cleanly:
# exit status 0, its lines written. Host only: the runner execs PROGRAM, so the
# signal reaches it.
set -u
runner=$1 machine=$2 program=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$runner" "$machine" -- "$program" --watch 1 > "$out" 2>&1 &
pid=$!
tries=0
until grep -q 'watching 4 devices' "$out"; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ]; then
    echo "no first line after 20 s:"; cat "$out"; kill "$pid"; exit 1
  fi
  sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status after SIGINT, expected 0:"; cat "$out"; exit 1
fi
