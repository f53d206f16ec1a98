#!/bin/sh
# trace.sh RUNNER MACHINE.reg EXPECTED PROGRAM
# Runs PROGRAM (vyrls) on the machine with KOVYRMGR_TRACE naming a file and compares
# that trace with EXPECTED once the source line numbers are masked, so that an edit
# elsewhere in a unit does not count as a change. KOVYR_UPDATE_GOLDEN=1 rewrites EXPECTED.
set -u
[ $# -eq 4 ] || { echo "usage: $0 RUNNER MACHINE EXPECTED PROGRAM" >&2; exit 2; }
runner=$1 machine=$2 expected=$3 program=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trace=$work/trace.txt
# A Windows program under Wine sees the Unix root as drive Z:.
case $program in
  *.exe) wanted="Z:$trace" ;;
  *) wanted=$trace ;;
esac
KOVYRMGR_TRACE=$wanted "$runner" "$machine" -- "$program" > "$work/out" 2> "$work/err"
status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status; stderr:" >&2
  cat "$work/err" >&2
  exit 1
fi
[ -f "$trace" ] || { echo "no trace file written" >&2; exit 1; }
sed -e 's/|[0-9][0-9][0-9][0-9]\] /|NNNN] /' -e 's/"line":[0-9]*/"line":N/g' -e 's/"string":"[^"]*"/"string":"(system text)"/g' "$trace" | tr -d '\r' > "$work/masked"
if [ "${KOVYR_UPDATE_GOLDEN:-0}" = 1 ]; then
  cp "$work/masked" "$expected"
  echo "updated $expected"
  exit 0
fi
if ! diff -u "$expected" "$work/masked"; then
  echo "trace differs from $expected (KOVYR_UPDATE_GOLDEN=1 regenerates it)" >&2
  exit 1
fi
