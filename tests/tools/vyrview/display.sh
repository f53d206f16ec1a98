#!/bin/sh
# display.sh start|stop STATE WINERUN PREFIX
# The one X server of the window tests. start: Xvfb on a free display (-displayfd), its
# number in STATE/display and its process id in STATE/pid, and the Wine prefix told to
# draw window frames itself (without a window manager Wine draws none unless Managed is N).
# Wine's desktop process serves every program of the prefix with the display of the first:
# one that an earlier test started without a display goes, with its server, so that the
# next starts on this one (wine-run.sh gives every program the display from STATE).
# stop: ends that Xvfb by its process id.
set -u
action=$1 state=$2 winerun=$3 prefix=$4
case $action in
  start)
    mkdir -p "$state"
    rm -f "$state/display" "$state/pid"
    command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian: apt-get install xvfb)"; exit 1; }
    # Only the local socket: nothing listens on the network.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
    echo $! > "$state/pid"
    tries=0
    until [ -s "$state/display" ]; do
      tries=$((tries + 1))
      if [ $tries -gt 100 ] || ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
        echo "Xvfb did not start:"; cat "$state/xvfb.log"; exit 1
      fi
      sleep 0.1
    done
    wineserver=$(command -v /usr/lib/wine/wineserver wineserver | head -n 1)
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null
    WINEPREFIX="$prefix" timeout 30 "$wineserver" -w 2>/dev/null
    # As wine-run.sh --boot leaves it: a server that stays between the test programs.
    WINEPREFIX="$prefix" "$wineserver" -p30 </dev/null >/dev/null 2>&1
    DISPLAY=":$(cat "$state/display")"
    export DISPLAY
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n' \
      > "$state/managed.reg"
    "$winerun" regedit /S "$(printf 'Z:%s' "$state/managed.reg" | tr '/' '\\')" ||
      { echo "regedit cannot set Managed"; exit 1; }
    echo "Xvfb on :$(cat "$state/display"), process $(cat "$state/pid")"
    ;;
  stop)
    [ -f "$state/pid" ] || exit 0
    pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
      tries=$((tries + 1)); sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    rm -f "$state/pid" "$state/display"
    ;;
  *) echo "usage: $0 start|stop STATE WINERUN PREFIX"; exit 2 ;;
esac
