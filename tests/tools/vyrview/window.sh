#!/bin/sh
# window.sh STATE RUNNER WINERUN BINDIR SOURCEDIR CASE [ARGUMENT]
# One window test: vyrview under Wine on the X server of display.sh (STATE), driven by
# vyrview_probe, which reads back what the window shows and compares it with vyrls.
#   tree MACHINE.reg   the tree and every device's details, status, problems, copy
#   file NAME          examples/machines/expected/NAME.json opened read-only
#   refresh            regedit renames the daisy chain's root while the window is open; F5
#   error              no bridge library beside the program: the message
#   save               File > Save as with each type, compared with vyrls
#   pictures           a screenshot of the window and the rasterised --svg of the daisy
#                      chain, checked here; KOVYR_UPDATE_GOLDEN=1 writes them into docs/images
set -u
state=$1 runner=$2 winerun=$3 bindir=$4 source=$5 case=$6
argument=${7:-}
. "$source/tests/golden/lib.sh"
[ -s "$state/display" ] || { echo "no X server: the vyrview_display fixture did not run"; exit 1; }
DISPLAY=:$(cat "$state/display")
export DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
machines="$source/examples/machines"
probe="$bindir/vyrview_probe.exe"
vyrview=$(wine_path "$bindir/vyrview.exe")
vyrls=$(wine_path "$bindir/vyrls.exe")
# A window that hangs is ended, and the test fails, well before CTest's own limit.
limit=150

case $case in
  tree)
    timeout $limit "$runner" "$argument" -- "$probe" tree "$vyrview" "$vyrls"
    ;;
  file)
    timeout $limit "$winerun" "$probe" file "$vyrview" "$(wine_path "$machines/expected/$argument.json")" \
      "$(wine_path "$machines/expected/$argument.txt")"
    ;;
  refresh)
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"vyrTerminalDeviceName"="Lab"\r\n' \
      'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\PCI\VEN_7E55&DEV_0201&SUBSYS_00017E55&REV_01\4&01a3c4d&0&0101\Device Parameters\DeviceProperties' \
      > "$work/rename.reg"
    timeout $limit "$runner" "$machines/daisy-chain.reg" -- "$probe" refresh "$vyrview" "$vyrls" \
      "$(wine_path "$work/rename.reg")"
    ;;
  error)
    program_folder "$bindir" vyrview.exe "$work/nobridge" kopcibrd
    timeout $limit "$runner" "$machines/daisy-chain.reg" -- "$probe" error "$(wine_path "$work/nobridge/vyrview.exe")"
    ;;
  save)
    timeout $limit "$runner" "$machines/daisy-chain.reg" -- "$probe" save "$vyrview" "$vyrls" "$(wine_path "$work")"
    ;;
  pictures)
    "$source/tests/tools/vyrview/pictures.sh" "$work" "$runner" "$bindir" "$source" "$probe" "$vyrview" "$limit"
    ;;
  *)
    echo "unknown case $case"; exit 2
    ;;
esac
