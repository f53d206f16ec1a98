# Sourced by the scripts beside it: . "$(dirname "$0")/lib.sh"

# wine_path PATH: PATH as a program under Wine sees it (the Unix root is drive Z:).
wine_path() {
  printf 'Z:%s' "$1" | tr '/' '\\'
}

# program_path PROGRAM PATH: PATH as PROGRAM sees it; a .exe runs under Wine.
program_path() {
  case $1 in
    *.exe) wine_path "$2" ;;
    *) printf '%s' "$2" ;;
  esac
}

# program_folder BINDIR PROGRAM FOLDER [LIBRARY...]: a copy of PROGRAM in FOLDER with the
# libraries of BINDIR beside it (.dll and .so), except the named ones (file names without
# extension). A subshell, so that the caller's variables stay as they were.
program_folder() (
  bindir=$1 program=$2 folder=$3
  shift 3
  mkdir -p "$folder"
  cp "$bindir/$program" "$folder/"
  for file in "$bindir"/*.dll "$bindir"/*.so; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    case " $* " in
      *" ${name%.*} "*) ;;
      *) cp "$file" "$folder/" ;;
    esac
  done
)

# wait_for_line FILE TEXT SECONDS PID: waits until FILE holds a line with TEXT; after SECONDS
# without one, shows FILE, ends PID and fails.
wait_for_line() (
  file=$1 text=$2 seconds=$3 pid=$4
  tries=0
  until grep -q "$text" "$file"; do
    tries=$((tries + 1))
    if [ $tries -gt $((seconds * 10)) ]; then
      echo "no first line after $seconds s:"; cat "$file"; kill "$pid"; return 1
    fi
    sleep 0.1
  done
)

# check_output NAME STATUS WANTED OUTPUT TEXT...: a run ended with the exit status STATUS and
# wrote the file OUTPUT; fails with a line "FAILED: NAME: ..." and OUTPUT unless STATUS is WANTED
# and each TEXT is in a line of OUTPUT.
check_output() (
  name=$1 status=$2 wanted=$3 output=$4
  shift 4
  problem=""
  [ "$status" = "$wanted" ] || problem="exit status $status, expected $wanted"
  for text in "$@"; do
    tr -d '\r' < "$output" | grep -qF -- "$text" || problem="$problem${problem:+; }no line with: $text"
  done
  [ -z "$problem" ] && return 0
  echo "FAILED: $name: $problem; output:"
  sed 's/^/    /' "$output"
  return 1
)

# expect_status STATUS WANTED ERRORS: fails, showing the file ERRORS (standard error),
# unless the exit status STATUS is WANTED.
expect_status() {
  [ "$1" = "$2" ] && return 0
  echo "exit status $1, expected $2; stderr:" >&2
  cat "$3" >&2
  return 1
}

# compare_or_update ACTUAL EXPECTED WHAT: compares the file ACTUAL with EXPECTED; with
# KOVYR_UPDATE_GOLDEN=1 in the environment it writes EXPECTED instead (use that after a
# deliberate change of the output, and review the diff). WHAT names ACTUAL in the message.
compare_or_update() {
  if [ "${KOVYR_UPDATE_GOLDEN:-0}" = 1 ]; then
    mkdir -p "$(dirname "$2")"
    cp "$1" "$2"
    echo "updated $2"
    return 0
  fi
  diff -u "$2" "$1" && return 0
  echo "$3 differs from $2 (KOVYR_UPDATE_GOLDEN=1 regenerates it)" >&2
  return 1
}

# watch_changes OUT PID CHANGE: what watch-regedit.sh and watch-machine-file.sh do to the
# external-plugin machine while vyrls --watch 1 (process PID) writes to the file OUT. Each
# change is made by the command CHANGE STEP, and its last line waited for before the next:
#   rename      the naming root Host becomes Lab
#   unregister  the Sample plug-in's registration goes, and the two chassis it reports
#   unplug      the whole Plugins key goes: a run would fail with -52006
#   replug      the Plugins key comes back, empty
#   register    the Sample registration comes back, and its chassis
#   slow        the link of the first chassis trains at 2.5 GT/s x4 instead of 16 GT/s x16
#               (reported once it held across two polls)
# Then checks that OUT holds every line these changes make.
watch_changes() (
  out=$1 pid=$2 change=$3
  failure='cannot open a session (vyrManager_initialize), retrying every 1 s: -52006 kTumoErrNotFound'
  wait_for_line "$out" 'watching 4 devices every 1 s' 60 "$pid" || return 1
  for step in 'slow|HostPortADev1 \[03:00.1\]: link dropped from 16 GT/s x16 to 2.5 GT/s x4' \
              'rename|renamed: HostPortADev3 \[07:00.1\] to LabPortADev3' \
              'unregister|removed: LabPortADev3 \[07:00.1\]' \
              "unplug|$failure" \
              'replug|a session opens again: 2 devices' \
              'register|added: LabPortADev3 \[07:00.1\]'; do
    "$change" "${step%%|*}" || { echo "cannot make the change ${step%%|*}"; kill "$pid"; return 1; }
    wait_for_line "$out" "${step#*|}" 60 "$pid" || { echo "(waiting for: ${step#*|})"; return 1; }
  done
  tr -d '\r' < "$out" | sed 's/^[0-9T:Z-]* //' > "$out.lines"
  check_output "watch_changes" 0 0 "$out.lines" \
    'renamed: Host [01:00.1] to Lab' \
    'renamed: HostPortADev1 [03:00.1] to LabPortADev1' \
    'renamed: HostPortADev2 [05:00.1] to LabPortADev2' \
    'removed: LabPortADev2 [05:00.1] Tessaro XC-4 Expansion Chassis' \
    'removed: LabPortADev3 [07:00.1] Tessaro XC-4 Expansion Chassis' \
    "$failure: a registry key is missing" \
    'added: LabPortADev2 [05:00.1] Tessaro XC-4 Expansion Chassis, below LabPortADev1 port Out' \
    'added: LabPortADev3 [07:00.1] Tessaro XC-4 Expansion Chassis, below LabPortADev2 port Out'
)
