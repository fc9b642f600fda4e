#!/usr/bin/env bash
# A Shapefile set onto a small file system with room for only part of it, for each page of room
# from none to all: every run either fails with status 2, a message that names the output and the
# full disk, the old set as it was and no temporary folder left, or (with room enough) succeeds
# with the set a run with room to spare makes. Never a signal, never a partial set.
# Usage: full_disk_shapefile.sh TSIMPORT WORK_DIR SURVEY OGRINFO
# Exits 77 (skipped) where no tmpfs can be mounted.
set -uo pipefail
tsimport=$1 work=$2 survey=$3 ogrinfo=$4
rm -rf "$work"
mkdir -p "$work/disk"
cd "$work"
cp "$survey" survey.txt
run() { (cd disk && "$tsimport" --settings ../s.ini --crs EPSG:28406 --format shp -o out ../survey.txt >/dev/null 2>../err.txt); }
content() { for layer in "$1"/*.shp; do "$ogrinfo" -ro -al -q "$layer" 2>&1 | sed "s|$1/||"; done; }
run || { echo "fails with room to spare: $(cat err.txt)"; exit 1; }
expected=$(content disk/out)
set_bytes=$(du -sb disk/out | cut -f1)
rm -rf disk/out
mount -t tmpfs -o size=$((set_bytes * 2 + 1048576)) tmpfs disk 2>/dev/null || { echo "skipped: no tmpfs"; exit 77; }
trap 'umount "$work/disk"' EXIT
page=4096
pages=$(((set_bytes * 2) / page + 8))  # each small file takes a page of its own, and more
failures=0
for room in $(seq 0 "$pages"); do
  rm -rf disk/out disk/.out* disk/filler
  mkdir disk/out && echo old >disk/out/points.shp && echo mine >disk/out/notes.txt
  free=$(df -B1 --output=avail disk | tail -1)
  head -c $((free > room * page ? free - room * page : 0)) /dev/zero >disk/filler 2>/dev/null
  run
  status=$?
  problem=
  if [ "$status" -eq 2 ]; then
    grep -q "^tsimport: cannot write out: .*No space left on device" err.txt || problem="the message: $(tail -1 err.txt)"
    { echo old | cmp -s - disk/out/points.shp && echo mine | cmp -s - disk/out/notes.txt; } ||
      problem="${problem:+$problem; }the old set was changed"
  elif [ "$status" -eq 0 ]; then
    [ "$(content disk/out)" = "$expected" ] || problem="status 0 with a set that differs"
  else
    problem="status $status"
  fi
  left=$(find disk -maxdepth 1 -name '.out*' | head -1)
  [ -n "$left" ] && problem="${problem:+$problem; }a temporary $left was left"
  if [ -n "$problem" ]; then
    echo "room for $room pages: $problem"
    failures=$((failures + 1))
  fi
  [ "$status" -eq 0 ] && break  # room enough from here on
done
echo "$room fill points"
[ "$failures" -eq 0 ]
