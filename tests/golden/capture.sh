#!/bin/sh
# capture.sh RUNNER BINDIR PROGRAM MACHINE.reg...
# The capture round trip: for each machine, PROGRAM --capture writes it as a machine file;
# loaded on a clean registry, PROGRAM --json must say what it said on the original, and
# PROGRAM --check too, where the test plug-in that replays a plug-in is named by the library it
# replays. The replay runs from a folder without the sample plug-in, so the test plug-in's
# tables answer for its devices; a capture that replays a plug-in runs again from BINDIR,
# where the plug-in itself is at hand, and must say the same.
set -u
. "$(dirname "$0")/lib.sh"
runner=$1 bindir=$2 program=$3
shift 3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
program_folder "$bindir" "$program" "$work/replay" sampleplugin

# replayed CAPTURE: one line "TEST-PLUGIN-PATH<tab>CAPTURED-PATH" per replayed registration.
replayed() {
  iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r' | awk '
    /^\[/ { path = "" }
    /^"VyrPluginPath"="/ { path = substr($0, 18, length($0) - 18) }
    /^"CapturedVyrPluginPath"="/ {
      captured = substr($0, 26, length($0) - 26)
      gsub(/\\\\/, "\\", path); gsub(/\\\\/, "\\", captured)
      if (path != captured) print path "\t" captured
    }'
}

# as_original NAMES FILE: FILE with each quoted test plug-in path of NAMES (replayed's lines)
# in place of the captured one.
as_original() {
  awk -v names="$1" '
    BEGIN {
      n = split(names, line, "\n")
      for (i = 1; i <= n; ++i) { split(line[i], f, "\t"); from[i] = "\"" f[1] "\""; to[i] = "\"" f[2] "\"" }
    }
    {
      out = ""
      rest = $0
      while (rest != "") {
        hit = 0
        for (i = 1; i <= n && !hit; ++i) {
          if (from[i] != "\"\"" && index(rest, from[i]) == 1) { out = out to[i]; rest = substr(rest, length(from[i]) + 1); hit = 1 }
        }
        if (!hit) { out = out substr(rest, 1, 1); rest = substr(rest, 2) }
      }
      print out
    }' "$2"
}

# run_both NAME MACHINE FOLDER SUFFIX: PROGRAM --json and --check of FOLDER on MACHINE, each
# with its exit status, into NAME.SUFFIX.json and NAME.SUFFIX.check, without CR.
run_both() {
  for option in json check; do
    "$runner" "$2" -- "$3/$program" --$option > "$work/$1.$4.raw" 2>> "$work/$1.err"
    echo "exit status $?" >> "$work/$1.$4.raw"
    tr -d '\r' < "$work/$1.$4.raw" > "$work/$1.$4.$option"
  done
}

# same NAME SUFFIX: the replay's outputs against the original's; the problem, if any.
same() {
  diff -u "$work/$1.original.json" "$work/$1.$2.json" > "$work/$1.diff" ||
    { echo "the replay's --json differs from the original: $(cat "$work/$1.diff")"; return; }
  as_original "$names" "$work/$1.$2.check" > "$work/$1.$2.named"
  diff -u "$work/$1.original.check" "$work/$1.$2.named" > "$work/$1.diff" ||
    echo "the replay's --check differs from the original: $(cat "$work/$1.diff")"
}

failures=0
n=0
for machine in "$@"; do
  name=$(basename "$machine" .reg)
  failed=""
  : > "$work/$name.err"
  run_both "$name" "$machine" "$bindir" original
  # Every other machine through a named file instead of standard output.
  n=$((n + 1))
  if [ -z "$failed" ] && [ $((n % 2)) = 1 ]; then
    "$runner" "$machine" -- "$program" --capture > "$work/$name.capture.reg" 2>> "$work/$name.err" \
      || failed="vyrls --capture failed"
  elif [ -z "$failed" ]; then
    "$runner" "$machine" -- "$program" --capture "$(program_path "$program" "$work/$name.capture.reg")" >> "$work/$name.err" 2>&1 \
      || failed="vyrls --capture FILE failed"
  fi
  if [ -z "$failed" ] && [ "$(head -c 2 "$work/$name.capture.reg" | od -An -tx1 | tr -d ' \n')" != fffe ]; then
    failed="the capture is not UTF-16LE with a byte order mark"
  fi
  names=$( [ -z "$failed" ] && replayed "$work/$name.capture.reg")
  if [ -z "$failed" ]; then
    run_both "$name" "$work/$name.capture.reg" "$work/replay" replay
    failed=$(same "$name" replay)
  fi
  if [ -z "$failed" ] && [ -n "$names" ]; then
    run_both "$name" "$work/$name.capture.reg" "$bindir" beside
    failed=$(same "$name" beside)
  fi
  if [ -n "$failed" ]; then
    failures=$((failures + 1))
    echo "FAILED: $name: $failed"
    sed 's/^/    /' "$work/$name.err"
    [ -f "$work/$name.capture.reg" ] && iconv -f UTF-16 -t UTF-8 "$work/$name.capture.reg" | tr -d '\r' | sed 's/^/    /'
  else
    echo "passed: $name"
  fi
done
echo "$(($# - failures)) passed, $failures failed"
[ "$failures" = 0 ]
