#!/bin/sh
# capture-file.sh RUNNER PROGRAM MACHINE.reg
# PROGRAM --capture FILE writes FILE whole or not at all: a new capture replaces the old one
# and leaves nothing beside it; on the host also: a write that fails part-way (a file size
# limit) leaves the previous capture as it was, the permissions of the file it replaces stay,
# a link is followed and a pipe is written into.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -eq 3 ] || { echo "usage: $0 RUNNER PROGRAM MACHINE.reg" >&2; exit 2; }
runner=$1 program=$2 machine=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

failures=0
failed() {
  echo "FAILED: $1"
  [ -f "$work/err" ] && sed 's/^/    /' "$work/err"
  failures=$((failures + 1))
}
# capture FILE: PROGRAM --capture FILE on the machine; its exit status.
capture() {
  "$runner" "$machine" -- "$program" --capture "$(program_path "$program" "$1")" > "$work/err" 2>&1
}
# only FILE...: the output folder holds exactly these names.
only() {
  [ "$(ls -A "$work/out" | tr '\n' ' ')" = "$* " ]
}

printf 'an older capture\r\n' > "$work/out/machine.reg"
if ! capture "$work/out/machine.reg"; then
  failed "a capture over an older one"
elif [ "$(head -c 2 "$work/out/machine.reg" | od -An -tx1 | tr -d ' \n')" != fffe ] || ! only machine.reg; then
  failed "the older capture is not replaced by the new one alone: $(ls -A "$work/out")"
else
  echo "passed: a capture replaces an older one"
fi
cp "$work/out/machine.reg" "$work/previous.reg"

case $program in
  *.exe)
    # A limit would hold for the Wine server that a run may start, and for its registry files.
    echo "$((1 - failures)) passed, $failures failed"
    [ "$failures" = 0 ]
    exit
    ;;
esac

# A limit of 4 blocks lets the program start and stops the capture part-way; with the signal
# ignored the write fails instead of ending the process.
(trap '' XFSZ; ulimit -f 4; capture "$work/out/machine.reg")
status=$?
if [ "$status" != 1 ] || ! grep -q "cannot write .*machine.reg" "$work/err"; then
  failed "a write that fails: exit status $status, expected 1 with a line that says so"
elif ! cmp -s "$work/previous.reg" "$work/out/machine.reg" || ! only machine.reg; then
  failed "a write that fails does not leave the previous capture alone: $(ls -A "$work/out")"
else
  echo "passed: a write that fails leaves the previous capture"
fi

chmod 640 "$work/out/machine.reg"
if ! capture "$work/out/machine.reg" || [ "$(stat -c %a "$work/out/machine.reg")" != 640 ]; then
  failed "the permissions of the replaced capture are not kept: $(stat -c %a "$work/out/machine.reg")"
else
  echo "passed: the permissions stay"
fi

ln -s machine.reg "$work/out/link.reg"
rm "$work/out/machine.reg"
printf 'an older capture\r\n' > "$work/out/machine.reg"
if ! capture "$work/out/link.reg" || [ ! -L "$work/out/link.reg" ] ||
   ! cmp -s "$work/previous.reg" "$work/out/machine.reg"; then
  failed "a capture through a link does not replace the file it names"
else
  echo "passed: a link is followed"
fi
rm "$work/out/link.reg"

mkfifo "$work/out/pipe"
cat "$work/out/pipe" > "$work/piped.reg" &
reader=$!
capture "$work/out/pipe"
status=$?
wait "$reader"
if [ "$status" != 0 ] || [ ! -p "$work/out/pipe" ] || ! cmp -s "$work/previous.reg" "$work/piped.reg"; then
  failed "a capture into a pipe: exit status $status"
else
  echo "passed: a pipe is written into"
fi

echo "$((5 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
