#!/bin/sh
# watch-regedit.sh RUNNER WINERUN MACHINE PROGRAM
# Windows build: vyrls --watch on the daisy-chain machine while regedit renames
# its naming root in the prefix, as someone would at a running machine. The
# rename must show between the polls.
set -u
. "$(dirname "$0")/lib.sh"
runner=$1 winerun=$2 machine=$3 program=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"vyrTerminalDeviceName"="Lab"\r\n' \
  'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\PCI\VEN_7E55&DEV_0201&SUBSYS_00017E55&REV_01\4&01a3c4d&0&0101\Device Parameters\DeviceProperties' \
  > "$work/rename.reg"
"$runner" "$machine" -- "$program" --watch 1 --count 8 > "$work/out" 2>&1 &
pid=$!
wait_for_line "$work/out" 'watching 4 devices' 60 "$pid" || exit 1
"$winerun" regedit /S "$(wine_path "$work/rename.reg")" || { echo "regedit failed"; exit 1; }
wait "$pid"
status=$?
tr -d '\r' < "$work/out" > "$work/lines"
if [ "$status" != 0 ] || ! grep -q 'renamed: Host \[01:00.1\] to Lab$' "$work/lines"; then
  echo "exit status $status; expected 0 and the rename in:"; cat "$work/lines"; exit 1
fi
