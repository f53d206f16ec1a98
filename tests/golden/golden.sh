#!/bin/sh
# golden.sh RUNNER MACHINE.reg EXPECTED STATUS -- PROGRAM [ARGS...]
# Runs PROGRAM on the machine through RUNNER (bin/kovyr-machine.sh), expects the
# exit status STATUS and compares its standard output with the file EXPECTED.
# With KOVYR_UPDATE_GOLDEN=1 in the environment it writes EXPECTED instead: use
# that after a deliberate change of the output, and review the diff.
set -u
. "$(dirname "$0")/lib.sh"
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
expect_status "$status" "$want_status" "$errors" || exit 1
compare_or_update "$actual" "$expected" output
