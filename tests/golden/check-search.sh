#!/bin/sh
# check-search.sh RUNNER BINDIR PROGRAM SOURCEDIR
# PROGRAM --check looks for kopcibrd.dll and a plug-in registered by its bare
# name where the library does: copies in the current directory only are not
# found, copies in an absolute folder of PATH are.
set -u
. "$(dirname "$0")/lib.sh"
[ $# -eq 4 ] || { echo "usage: $0 RUNNER BINDIR PROGRAM SOURCEDIR" >&2; exit 2; }
runner=$1 bindir=$2 program=$3 source=$4
machine="$source/examples/machines/external-plugin.reg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program and the libraries of its folder; the bridge library and the
# machine's plug-in lie in a folder of their own.
program_folder "$bindir" "$program" "$work/program" kopcibrd sampleplugin
mkdir "$work/planted"
for file in "$bindir"/kopcibrd.dll "$bindir"/kopcibrd.so "$bindir"/sampleplugin.dll "$bindir"/sampleplugin.so; do
  [ -f "$file" ] && cp "$file" "$work/planted/"
done
# Under Wine, WINEPATH goes before the Windows PATH.
case $program in
  *.exe) planted_on_path="WINEPATH=$(wine_path "$work/planted")" ;;
  *) planted_on_path="PATH=$work/planted:$PATH" ;;
esac

failures=0
# check NAME STATUS [VARIABLE=VALUE] -- TEXT...: PROGRAM --check from the current
# directory, with the variable set, ends with STATUS and writes a line with each TEXT.
check() {
  name=$1 want_status=$2
  shift 2
  setting=""
  [ "$1" = "--" ] || { setting=$1; shift; }
  shift
  if [ -n "$setting" ]; then
    env "$setting" "$runner" "$machine" -- "$work/program/$program" --check > "$work/out" 2>&1
  else
    "$runner" "$machine" -- "$work/program/$program" --check > "$work/out" 2>&1
  fi
  status=$?
  check_output "$name" "$status" "$want_status" "$work/out" "$@" || failures=$((failures + 1))
}

cd "$work/planted" || exit 1
check "copies in the current directory" 1 -- \
  '"kopcibrd.dll" not found (Win32 error 126)' '"sampleplugin.dll" not found (Win32 error 126)'
cd "$work" || exit 1
check "copies in a folder of PATH" 0 "$planted_on_path" -- \
  'Sample: usable, "sampleplugin.dll"' "kopcibrd.dll: loads, all 18 entry points present"
[ "$failures" = 0 ]
