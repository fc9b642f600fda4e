#!/usr/bin/env bash
# Each file format onto a small file system with room for only part of its output, page by page
# from none to enough: every run fails with status 2 and one message that names the output and the
# full disk (no library's own line beside it), and leaves nothing behind, or succeeds. FORMATS
# names the formats to try.
# Usage: full_disk_formats.sh TSIMPORT WORK_DIR SURVEY
# Exits 77 (skipped) where no tmpfs can be mounted.
set -uo pipefail
tsimport=$1 work=$2 survey=$(realpath "$3")
rm -rf "$work"
mkdir -p "$work/disk"
cd "$work"
cp "$survey" survey.txt
mount -t tmpfs -o size=4m tmpfs disk 2>/dev/null || { echo "skipped: no tmpfs"; exit 77; }
trap 'umount "$work/disk"' EXIT
failures=0
for format in ${FORMATS:-json table csv kml landxml gpkg dxf}; do
  out=out.$format
  for room in $(seq 0 64); do
    rm -rf disk/* disk/.[!.]*
    free=$(df -B1 --output=avail disk | tail -1)
    head -c $((free > room * 4096 ? free - room * 4096 : 0)) /dev/zero >disk/filler 2>/dev/null
    (cd disk && "$tsimport" --settings ../s.ini --crs EPSG:32637 --format $format -o $out ../survey.txt \
       >/dev/null 2>../err.txt)
    status=$?
    [ "$status" -eq 0 ] && break
    problem=
    [ "$status" -eq 2 ] || problem="status $status"
    grep -v -E '^(\.\./survey\.txt|survey\.txt)[:]' err.txt | grep -q -v -E "^tsimport: cannot write $out: .*(No space left on device|is full)$" &&
      problem="${problem:+$problem; }said: $(grep -v -E '^(\.\./)?survey\.txt:' err.txt | head -2 | tr '\n' ' ')"
    grep -q -E "^tsimport: cannot write $out: " err.txt || problem="${problem:+$problem; }no message naming $out"
    left=$(cd disk && ls -A | grep -v '^filler$' | head -1)
    [ -n "$left" ] && problem="${problem:+$problem; }$left was left"
    if [ -n "$problem" ]; then
      echo "$format, room for $room pages: $problem"
      failures=$((failures + 1))
    fi
  done
  echo "$format: succeeds with room for $room pages"
done
[ "$failures" -eq 0 ]
