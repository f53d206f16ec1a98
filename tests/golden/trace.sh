#!/bin/sh
# trace.sh RUNNER MACHINE.reg EXPECTED PROGRAM
# Runs PROGRAM (vyrls) on the machine with KOVYRMGR_TRACE naming a file and compares
# that trace with EXPECTED once the source line numbers are masked, so that an edit
# elsewhere in a unit does not count as a change. KOVYR_UPDATE_GOLDEN=1 rewrites EXPECTED.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -eq 4 ] || { echo "usage: $0 RUNNER MACHINE EXPECTED PROGRAM" >&2; exit 2; }
runner=$1 machine=$2 expected=$3 program=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trace=$work/trace.txt
KOVYRMGR_TRACE=$(program_path "$program" "$trace") "$runner" "$machine" -- "$program" > "$work/out" 2> "$work/err"
expect_status $? 0 "$work/err" || exit 1
[ -f "$trace" ] || { echo "no trace file written" >&2; exit 1; }
sed -e 's/|[0-9][0-9][0-9][0-9]\] /|NNNN] /' -e 's/"line":[0-9]*/"line":N/g' -e 's/"string":"[^"]*"/"string":"(system text)"/g' "$trace" | tr -d '\r' > "$work/masked"
compare_or_update "$work/masked" "$expected" trace
