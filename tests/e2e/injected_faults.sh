#!/usr/bin/env bash
# Faults injected at the system-call level: for each format, the Nth write, rename or read of a
# run fails (strace -e inject). Each run either succeeds with the same output as a run without
# faults, or fails with status 2 (1 when a survey file could not be read, which its output then
# says), a message, the old output as it was and no temporary file left;
# never a signal (an assertion, a crash) and never a damaged output with status 0.
# Usage: injected_faults.sh TSIMPORT WORK_DIR SURVEY OGRINFO FORMAT...
# Exits 77 (skipped) without strace, or where strace cannot trace (no ptrace in a container).
set -uo pipefail
tsimport=$1 work=$2 survey=$3 ogrinfo=$4
shift 4
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace here"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$survey" survey.txt
failures=0

output_of() { case $1 in shp | fgb) echo out ;; *) echo "out.$1" ;; esac; }
# What a reader finds in the output: its layers and features, or its bytes.
content() {
  case $1 in
    csv) cat "$2" ;;
    *) "$ogrinfo" -ro -al -q "$2" 2>&1 ;;
  esac
}
run() { "$@" --settings s.ini --crs EPSG:28406 --format "$format" -o "$out" survey.txt; }
# The output of an earlier run, which a failed run must leave as it was.
place_old() {
  rm -rf out out.* .out*
  case $format in
    shp | fgb) mkdir out && echo old >"out/points.$format" && echo mine >out/notes.txt ;;
    *) echo old >"$out" ;;
  esac
}
old_intact() {
  case $format in
    shp | fgb) [ -d out ] && echo old | cmp -s - "out/points.$format" && echo mine | cmp -s - out/notes.txt ;;
    *) echo old | cmp -s - "$out" ;;
  esac
}

for format in "$@"; do
  out=$(output_of "$format")
  rm -rf out out.*
  run "$tsimport" >/dev/null 2>&1 || { echo "$format: fails without faults"; failures=$((failures + 1)); continue; }
  expected=$(content "$format" "$out")
  mv "$out" reference
  for call in write,pwrite64 rename,renameat,renameat2 read; do
    first=${call%%,*}
    # How many such calls a run over an old output makes (the most any one of them is made).
    place_old
    calls=$(strace -f -c -e trace="$call" "$tsimport" --settings s.ini --crs EPSG:28406 --format "$format" \
      -o "$out" survey.txt 2>&1 >/dev/null |
      awk -v calls=",$call," 'index(calls, "," $NF ",") && $4 > most { most = $4 } END { print most + 0 }')
    # At most about 40 runs for each: reads are mostly of the libraries being loaded, and
    # GeoPackage makes hundreds of small writes of one kind.
    step=$(((calls + 39) / 40))
    for n in $(seq 1 "$step" "${calls:-0}"); do
      place_old
      strace -f -o /dev/null -e trace="$call" -e inject="$call":error=EIO:when="$n" \
        "$tsimport" --settings s.ini --crs EPSG:28406 --format "$format" -o "$out" survey.txt >/dev/null 2>err.txt
      status=$?
      left=$(find . -maxdepth 1 -name '.out*' | head -1)
      problem=
      if [ "$status" -eq 127 ] && grep -q 'error while loading shared libraries' err.txt; then
        : # the system's loader, before tsimport runs
      elif [ "$status" -eq 0 ]; then
        # A failed read of the survey is reported as a message; what status it gets is the input
        # side's, checked there: here only that nothing is left half-made.
        [ "$first" = read ] || [ "$(content "$format" "$out")" = "$expected" ] ||
          problem="status 0 with an output that differs"
      elif [ "$status" -eq 1 ]; then
        : # a survey file could not be read whole, and the output says so
      elif [ "$status" -eq 2 ]; then
        old_intact || problem="status 2, and the old output was changed"
      else
        problem="status $status"
      fi
      [ -n "$left" ] && problem="${problem:+$problem; }a temporary $left was left"
      if [ -n "$problem" ]; then
        echo "$format, $first number $n fails: $problem; $(head -c 300 err.txt)"
        failures=$((failures + 1))
      fi
    done
  done
  rm -rf reference
done
[ "$failures" -eq 0 ]
