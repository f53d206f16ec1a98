#!/bin/sh
# errors.sh RUNNER BINDIR PROGRAM SOURCEDIR
# The failures a vyrls user meets: each case runs PROGRAM on a machine and
# expects an exit status and one line of its output to contain a text.
set -u
. "$(dirname "$0")/lib.sh"
runner=$1 bindir=$2 program=$3 source=$4
machines="$source/examples/machines"
fixtures="$source/tests/golden/machines"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program and the libraries of its folder, without the bridge driver library.
program_folder "$bindir" "$program" "$work/nobridge" kopcibrd

# name | machine | program folder | arguments | exit status | text in the output
cases="
no plug-in key|$fixtures/no-plugins-key.reg|$bindir||1|cannot open a session (vyrManager_initialize): -52006 kTumoErrNotFound
check without plug-in key|$fixtures/no-plugins-key.reg|$bindir|--check|1|the key is missing; every session fails with -52006
no bridge library|$machines/daisy-chain.reg|$work/nobridge||1|cannot open a session (vyrManager_initialize): -52005 kotumoerr_invalidParameter
check without bridge library|$machines/daisy-chain.reg|$work/nobridge|--check|1|kopcibrd.dll\" not found (Win32 error 126); every session fails with -52005
bridge refuses the topology|$fixtures/bad-topology.reg|$bindir||1|-313006 kPciBrdErrBadTopology: bridge library: the PCI bridge topology it reads is malformed
check with a refused topology|$fixtures/bad-topology.reg|$bindir|--check|1|the session cannot be opened: vyrManager_initialize failed: -313006 kPciBrdErrBadTopology
device not present|$machines/daisy-chain.reg|$bindir|--device 0f:1f.7|1|no device at 0f:1f.7 (vyrManager_getDeviceHandle): -388802 kVyrManErrInvalidParam
device not a location|$machines/daisy-chain.reg|$bindir|--device 3:0|2|'3:0' is not a PCI location BB:DD.F
unknown option|$machines/daisy-chain.reg|$bindir|--tree|2|unknown option '--tree'
two modes|$machines/daisy-chain.reg|$bindir|--json --dot|2|--dot cannot be combined with --json
expected file not JSON|$machines/daisy-chain.reg|$bindir|--expect $source/tests/golden/expect/not-json.json|2|not-json.json: not JSON: parse error at line 1
expected file with too large a number|$machines/daisy-chain.reg|$bindir|--expect $source/tests/golden/expect/huge-category.json|2|huge-category.json: device 1: \"category\": 1e400 is out of range
expected file with a typo|$machines/daisy-chain.reg|$bindir|--expect $source/tests/golden/expect/unknown-member.json|2|device 1: unknown member \"modle\"
expected file missing|$machines/daisy-chain.reg|$bindir|--expect $source/tests/golden/expect/none.json|2|none.json: cannot be opened
capture of four plug-ins|$fixtures/four-plugins.reg|$bindir|--capture $work/capture.reg|1|no test plug-in is left to replay \"sampleplugin.dll\"; its devices are not in the capture
capture of a refused bridge|$fixtures/bridge-refuses-children.reg|$bindir|--capture $work/capture.reg|1|KoPciBrd_GetBridgeChildren answered -313007; the capture lacks that part of the bridge topology
count without watch|$machines/daisy-chain.reg|$bindir|--count 2|2|--count needs --watch
watch for two polls|$machines/daisy-chain.reg|$bindir|--watch 1 --count 2|0|watching 4 devices every 1 s
watch while no session opens|$fixtures/no-plugins-key.reg|$bindir|--watch 1 --count 2|1|cannot open a session (vyrManager_initialize), retrying every 1 s: -52006
watch every 0 s|$machines/daisy-chain.reg|$bindir|--watch 0|2|--watch takes a number from 1 to 86400, not '0'
hint for what a session left out|$fixtures/left-out.reg|$bindir||0|4 plug-in registrations were skipped, 1 plug-in did not start and 13 announced devices and ports of 2 devices were left out;
hint for skipped registrations|$fixtures/broken-plugins.reg|$bindir||0|7 plug-in registrations were skipped and 2 announced devices were left out;
check without bridge library counts both problems|$machines/daisy-chain.reg|$work/nobridge|--check|1|2 problems found.
"

failures=0
count=0
old_ifs=$IFS
IFS='
'
for line in $cases; do
  IFS='|' read -r name machine folder args want_status text <<CASE
$line
CASE
  count=$((count + 1))
  IFS=' '
  # shellcheck disable=SC2086
  "$runner" "$machine" -- "$folder/$program" $args > "$work/out" 2>&1
  status=$?
  IFS='
'
  check_output "$name" "$status" "$want_status" "$work/out" "$text" || failures=$((failures + 1))
done
IFS=$old_ifs
echo "$((count - failures)) passed, $failures failed"
[ "$failures" = 0 ]
