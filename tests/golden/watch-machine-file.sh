#!/bin/sh
# watch-machine-file.sh RUNNER MACHINE PROGRAM
# Host build: vyrls --watch on a copy of the external-plugin machine while the copy
# is rewritten, as hostwin's stand-in for someone changing the machine: the device
# properties, the plug-in registrations and the Plugins key itself (watch_changes in
# lib.sh). Each rewrite is a new file renamed over the old one. Ends with Ctrl+C
# (SIGINT) after a poll that succeeded: exit status 0.
set -u
. "$(dirname "$0")/lib.sh"
runner=$1 machine=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tr -d '\r' < "$machine" > "$work/original.reg"
cp "$work/original.reg" "$work/machine.reg"

# without TEXT: the machine as it is now without the keys whose [key] line holds TEXT.
without() {
  awk -v drop="$1" '/^\[/ { skip = index($0, drop) > 0 } !skip' "$work/machine.reg"
}
rewrite() {
  case $1 in
    slow) awk '/^\[/ { key = $0 } /^@=/ && index(key, "0103\\Properties\\{3ab22e31-8264-4b4e-9af5-a8d2d8e33e62}\\0009]") { $0 = "@=hex(ffff0007):01,00,00,00" }
               /^@=/ && index(key, "0103\\Properties\\{3ab22e31-8264-4b4e-9af5-a8d2d8e33e62}\\000A]") { $0 = "@=hex(ffff0007):04,00,00,00" } { print }' "$work/machine.reg" ;;
    rename) sed 's/"vyrTerminalDeviceName"="Host"/"vyrTerminalDeviceName"="Lab"/' "$work/machine.reg" ;;
    unregister) without 'VYR Manager\\Plugins\\Sample]' ;;
    unplug) without 'VYR Manager\\Plugins' ;;
    replug) { cat "$work/machine.reg"; printf '\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaro\\VYR Manager\\Plugins]\n'; } ;;
    register) { cat "$work/machine.reg"; printf '\n'
                awk '/^\[/ { keep = index($0, "VYR Manager\\Plugins\\Sample]") > 0 } keep' "$work/original.reg"; } ;;
  esac > "$work/next.reg" && mv "$work/next.reg" "$work/machine.reg"
}

"$runner" "$work/machine.reg" -- "$program" --watch 1 > "$work/out" 2>&1 &
pid=$!
watch_changes "$work/out" "$pid" rewrite || exit 1
kill -INT "$pid"
wait "$pid"
status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status after SIGINT, expected 0:"; cat "$work/out"; exit 1
fi
