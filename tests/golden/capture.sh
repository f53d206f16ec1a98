#!/bin/sh
# capture.sh RUNNER BINDIR PROGRAM MACHINE.reg...
# The capture round trip: for each machine, PROGRAM --capture writes it as a
# machine file; loaded on a clean registry, PROGRAM --json must say what it said
# on the original. The replay runs from a folder without the sample plug-in, so
# the test plug-in's tables, not the plug-in itself, answer for its devices.
set -u
. "$(dirname "$0")/lib.sh"
runner=$1 bindir=$2 program=$3
shift 3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
program_folder "$bindir" "$program" "$work/replay" sampleplugin

failures=0
n=0
for machine in "$@"; do
  name=$(basename "$machine" .reg)
  failed=""
  "$runner" "$machine" -- "$program" --json > "$work/$name.original.raw" 2> "$work/$name.err" \
    || failed="vyrls --json on the original failed"
  # Every other machine through a named file instead of standard output.
  n=$((n + 1))
  if [ -z "$failed" ] && [ $((n % 2)) = 1 ]; then
    "$runner" "$machine" -- "$program" --capture > "$work/$name.capture.reg" 2>> "$work/$name.err" \
      || failed="vyrls --capture failed"
  elif [ -z "$failed" ]; then
    "$runner" "$machine" -- "$program" --capture "$(program_path "$program" "$work/$name.capture.reg")" >> "$work/$name.err" 2>&1 \
      || failed="vyrls --capture FILE failed"
  fi
  if [ -z "$failed" ] && [ "$(head -c 2 "$work/$name.capture.reg" | od -An -tx1 | tr -d ' \n')" != fffe ]; then
    failed="the capture is not UTF-16LE with a byte order mark"
  fi
  if [ -z "$failed" ]; then
    "$runner" "$work/$name.capture.reg" -- "$work/replay/$program" --json > "$work/$name.replay.raw" \
      2>> "$work/$name.err" || failed="vyrls --json on the capture failed"
  fi
  if [ -z "$failed" ]; then
    tr -d '\r' < "$work/$name.original.raw" > "$work/$name.original.json"
    tr -d '\r' < "$work/$name.replay.raw" > "$work/$name.replay.json"
    diff -u "$work/$name.original.json" "$work/$name.replay.json" > "$work/$name.diff" \
      || failed="the replay differs from the original: $(cat "$work/$name.diff")"
  fi
  if [ -n "$failed" ]; then
    failures=$((failures + 1))
    echo "FAILED: $name: $failed"
    sed 's/^/    /' "$work/$name.err"
    [ -f "$work/$name.capture.reg" ] && iconv -f UTF-16 -t UTF-8 "$work/$name.capture.reg" | tr -d '\r' | sed 's/^/    /'
  else
    echo "passed: $name"
  fi
done
echo "$(($# - failures)) passed, $failures failed"
[ "$failures" = 0 ]
