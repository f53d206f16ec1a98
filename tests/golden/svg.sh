#!/bin/sh
# svg.sh RUNNER PROGRAM MACHINE.reg...
# vyrls --svg on each machine is a well-formed XML document, also where names are long,
# not ASCII or come in the ANSI code page.
set -u
runner=$1 program=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for machine in "$@"; do
  name=$(basename "$machine" .reg)
  "$runner" "$machine" -- "$program" --svg > "$work/$name.raw" 2> "$work/$name.err"
  tr -d '\r' < "$work/$name.raw" > "$work/$name.svg"
  if ! grep -q '</svg>' "$work/$name.svg"; then
    echo "FAILED: $name: no picture; stderr:"; cat "$work/$name.err"; failed=1; continue
  fi
  if ! python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$work/$name.svg"; then
    echo "FAILED: $name: not well-formed XML"; failed=1
  fi
done
exit $failed
