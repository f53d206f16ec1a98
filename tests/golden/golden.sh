#!/bin/sh
# golden.sh RUNNER MACHINE.reg EXPECTED STATUS -- PROGRAM [ARGS...]
# Runs PROGRAM on the machine through RUNNER (bin/kovyr-machine.sh), expects the
# exit status STATUS and compares its standard output with the file EXPECTED.
# With KOVYR_UPDATE_GOLDEN=1 in the environment it writes EXPECTED instead: use
# that after a deliberate change of the output, and review the diff.
set -u
[ $# -ge 6 ] && [ "$5" = "--" ] || { echo "usage: $0 RUNNER MACHINE EXPECTED STATUS -- PROGRAM [ARGS...]" >&2; exit 2; }
runner=$1 machine=$2 expected=$3 want_status=$4
shift 5
actual=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$actual" "$errors"' EXIT
"$runner" "$machine" -- "$@" > "$actual.raw" 2> "$errors"
status=$?
# Windows programs end their lines with CR LF.
tr -d '\r' < "$actual.raw" > "$actual"
rm -f "$actual.raw"
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status; stderr:" >&2
  cat "$errors" >&2
  exit 1
fi
if [ "${KOVYR_UPDATE_GOLDEN:-0}" = 1 ]; then
  mkdir -p "$(dirname "$expected")"
  cp "$actual" "$expected"
  echo "updated $expected"
  exit 0
fi
if ! diff -u "$expected" "$actual"; then
  echo "output differs from $expected (KOVYR_UPDATE_GOLDEN=1 regenerates it)" >&2
  exit 1
fi
