#!/bin/sh
# trace-values.sh RUNNER PROGRAM MACHINE.reg EXPECTED
# Whatever KOVYRMGR_TRACE says, vyrls reads the enumeration from a trace of its own: for
# every value below, PROGRAM --check on the machine prints EXPECTED and exits 1, and plain
# PROGRAM says on standard error how many announced devices were left out. A file that the
# value names still gets the library's lines, and a value that cannot be used (a folder, a
# device, a FIFO, "-") holds nothing up.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -eq 4 ] || { echo "usage: $0 RUNNER PROGRAM MACHINE EXPECTED" >&2; exit 2; }
runner=$1 program=$2 machine=$3 expected=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/fifo"
hint=$(grep -c ': left out: ' "$expected")" announced devices were left out"

failures=0
count=0
# check NAME VALUE: both runs with KOVYRMGR_TRACE=VALUE.
check() {
  count=$((count + 1))
  KOVYRMGR_TRACE=$2 "$runner" "$machine" -- "$program" --check > "$work/check.raw" 2> "$work/check.err"
  status=$?
  tr -d '\r' < "$work/check.raw" > "$work/check.out"
  problem=""
  [ "$status" = 1 ] || problem="--check exit status $status, expected 1"
  if ! cmp -s "$expected" "$work/check.out"; then
    problem="$problem${problem:+; }--check printed:
$(diff "$expected" "$work/check.out" | head -n 20)"
  fi
  KOVYRMGR_TRACE=$2 "$runner" "$machine" -- "$program" > /dev/null 2> "$work/tree.err"
  tr -d '\r' < "$work/tree.err" | grep -qF "$hint" || problem="$problem${problem:+; }no \"$hint\" on standard error"
  [ -z "$problem" ] && return 0
  failures=$((failures + 1))
  echo "FAILED: $1: $problem"
}

check empty ""
check file "$(program_path "$program" "$work/trace.txt")"
check debugger debugger
check "file and debugger" "$(program_path "$program" "$work/both.txt") | DEBUGGER"
check folder "$(program_path "$program" "$work")"
check "missing folder" "$(program_path "$program" "$work/none/trace.txt")"
check device "$(program_path "$program" /dev/full)"
check fifo "$(program_path "$program" "$work/fifo")"
check dash -

# Each file got the lines of both runs: two sessions.
for file in trace.txt both.txt; do
  sessions=$(tr -d '\r' < "$work/$file" 2> /dev/null | grep -c ' | snapshot announced=')
  if [ "$sessions" != 2 ]; then
    failures=$((failures + 1))
    echo "FAILED: $file holds $sessions sessions' snapshots, expected 2"
  fi
done
[ -e "$work/none" ] && { failures=$((failures + 1)); echo "FAILED: a missing folder was made"; }
echo "$((count - failures)) of $count trace values leave vyrls' view of the enumeration alone"
[ "$failures" = 0 ]
