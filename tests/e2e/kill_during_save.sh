#!/usr/bin/env bash
# Kills `tsimport --save` at random moments, ROUNDS times, and checks after each kill that the
# settings file is whole (every value, the user's comment), still reached through its link, still
# private, and that at most one temporary file has been left beside it (each save removes what a
# killed one left); after a save that is let finish, the file still loads and no temporary file is
# left.
# Usage: kill_during_save.sh TSIMPORT WORK_DIR [ROUNDS]
set -euo pipefail
tsimport=$1 work=$2 rounds=${3:-25}
rm -rf "$work"
mkdir -p "$work/real"
cd "$work"
section='[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]'
printf '; mine\n%s\nAngleUnit=4\nDistUnit=0\nPressureUnit=0\nTempUnit=0\nCoordOrder=0\n' "$section" >real/k.ini
chmod 600 real/k.ini
ln -s real/k.ini k.ini

fail() { echo "round $round: $*" >&2; exit 1; }
check() {
  [ -L k.ini ] || fail "k.ini is no longer a link"
  [ "$(stat -c %a real/k.ini)" = 600 ] || fail "permissions are now $(stat -c %a real/k.ini)"
  grep -qx '; mine' real/k.ini || fail "the comment is gone"
  for key in AngleUnit DistUnit PressureUnit TempUnit CoordOrder; do
    grep -qx "$key=[0-9]" real/k.ini || fail "$key is missing:$(printf '\n'; cat real/k.ini)"
  done
  extra=$(find . real -maxdepth 1 -type f ! -name k.ini | wc -l)
  [ "$extra" -le 1 ] || fail "files left behind: $(ls -A . real)"
}

for round in $(seq "$rounds"); do
  "$tsimport" --settings k.ini --set AngleUnit=$((round % 5)) --set TempUnit=$((round % 3)) --save units \
    >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '0.%03d' $((RANDOM % 150)))"  # over the whole run, start to save
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check
done
round=last
"$tsimport" --settings k.ini --set AngleUnit=2 --save units >/dev/null || fail "the file no longer loads"
check
[ "$(find . real -maxdepth 1 -type f ! -name k.ini | wc -l)" -eq 0 ] || fail "a finished save left a temporary file"
grep -qx 'AngleUnit=2' real/k.ini || fail "the last save did not land"
echo "$rounds rounds: the settings file survived every kill"
