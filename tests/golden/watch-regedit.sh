#!/bin/sh
# watch-regedit.sh RUNNER WINERUN MACHINE PROGRAM
# Windows build: vyrls --watch on the external-plugin machine while regedit changes
# it in the prefix, as someone would at a running machine: the device properties,
# the plug-in registrations and the Plugins key itself (watch_changes in lib.sh).
# Every change must show between the polls, as a new run of vyrls would see it.
set -u
. "$(dirname "$0")/lib.sh"
runner=$1 winerun=$2 machine=$3 program=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plugins='HKEY_LOCAL_MACHINE\SOFTWARE\Tessaro\VYR Manager\Plugins'
chassis='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\PCI\VEN_7E55&DEV_0401&SUBSYS_00017E55&REV_01\4&01a4d5e&0&0103'
root='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\PCI\VEN_7E55&DEV_0201&SUBSYS_00017E55&REV_01\4&01a3c4d&0&0101'

# regedit_change STEP: imports the change STEP into the prefix.
regedit_change() {
  case $1 in
    slow) for property in 0009:01 000A:04; do
            printf '[%s\\Properties\\{3ab22e31-8264-4b4e-9af5-a8d2d8e33e62}\\%s]\r\n@=hex(ffff0007):%s,00,00,00\r\n\r\n' \
              "$chassis" "${property%%:*}" "${property#*:}"
          done ;;
    rename) printf '[%s\\Device Parameters\\DeviceProperties]\r\n"vyrTerminalDeviceName"="Lab"\r\n' "$root" ;;
    unregister) printf '[-%s\\Sample]\r\n' "$plugins" ;;
    unplug) printf '[-%s]\r\n' "$plugins" ;;
    replug) printf '[%s]\r\n' "$plugins" ;;
    register) printf '[%s\\Sample]\r\n"VyrPluginInterfaceVersion"=dword:00000001\r\n"VyrPluginPath"="sampleplugin.dll"\r\n' "$plugins" ;;
  esac > "$work/body.reg"
  { printf 'Windows Registry Editor Version 5.00\r\n\r\n'; cat "$work/body.reg"; } > "$work/$1.reg"
  "$winerun" regedit /S "$(wine_path "$work/$1.reg")"
}

# Four polls for each change and its line, with room to spare; the watch ends by itself.
"$runner" "$machine" -- "$program" --watch 1 --count 20 > "$work/out" 2>&1 &
pid=$!
watch_changes "$work/out" "$pid" regedit_change || exit 1
wait "$pid"
status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status, expected 0:"; tr -d '\r' < "$work/out"; exit 1
fi
