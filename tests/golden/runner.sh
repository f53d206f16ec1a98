#!/bin/sh
# runner.sh RUNNER PROGRAM SOURCEDIR
# What kovyr-machine.sh promises: a machine file that regedit wrote (UTF-16LE) runs
# like an ANSI one and leaves nothing behind, a program name without ".exe" is found,
# and a program that cannot start for a missing DLL says which (Windows only).
set -u
runner=$1 program=$2 source=$3
machines="$source/examples/machines"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

bare=${program%.exe}
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$machines/daisy-chain.reg"; } > "$work/daisy-chain-utf16.reg"
"$runner" "$work/daisy-chain-utf16.reg" -- "$bare" > "$work/tree.raw" 2> "$work/err" || fail "UTF-16LE machine: exit status $?: $(cat "$work/err")"
tr -d '\r' < "$work/tree.raw" > "$work/tree"
diff -u "$machines/expected/daisy-chain.txt" "$work/tree" >&2 || fail "UTF-16LE machine: tree differs"

# Its keys are gone: an empty machine shows no device.
"$runner" "$source/tests/package/empty-machine.reg" -- "$bare" --list > "$work/list" 2> "$work/err" ||
  fail "empty machine: exit status $?: $(cat "$work/err")"
grep -q "Tessaro" "$work/list" && fail "keys of the UTF-16LE machine stayed: $(cat "$work/list")"

case $program in
  *.exe)
    mkdir "$work/alone"
    cp "$(dirname "$runner")/$program" "$work/alone/"
    "$runner" "$machines/daisy-chain.reg" -- "$work/alone/$program" > /dev/null 2> "$work/err"
    status=$?
    [ "$status" = 53 ] || fail "program without its DLL: exit status $status, expected 53"
    grep -q "cannot start: a DLL that it needs is missing: kovyrmgr.dll" "$work/err" ||
      fail "program without its DLL: $(cat "$work/err")"
    ;;
esac
[ "$failures" = 0 ]
