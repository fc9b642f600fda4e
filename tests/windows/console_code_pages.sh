#!/usr/bin/env bash
# tsimport.exe in a console window, under Wine in a pseudo-terminal, as a user sees it. At a
# command prompt on code page 866, 1251 or 65001: the units page, the errors of a file and a table
# with Cyrillic names read as the Linux build writes them, and the code page after tsimport is the
# one before it. Started as Explorer starts it (its console to itself): the help, or a dropped
# file's table, stays until a key is pressed; with an option, as a script starts it, it never waits.
# Usage: console_code_pages.sh WINE_RUN PREFIX TSIMPORT_EXE LINUX_TSIMPORT SOURCE_DIR WORK_DIR
set -euo pipefail
wine_run=$1 prefix=$(realpath -m "$2") exe=$3 linux=$4 source=$5 work=$6
if [ ! -x "$linux" ]; then
  echo "$linux not built: build the default preset first"
  exit 0
fi
command -v script >/dev/null || { echo "script (util-linux) is needed"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$source/examples/mistakes.txt" "$source/examples/traverse.txt" .
# Names and a code in the ANSI code page, as the instrument writes them.
{
  head -n 5 traverse.txt
  printf '%s\n' 'A,Репер1,5000.000,3000.000,120.500' 'A,Пункт-2,5125.430,3210.775,118.240' \
    'B,Угол3,СТЕНА,4890.210,3340.120,121.050' 'C,Репер1,,5000.000,3000.000,120.500,1.552' \
    'D,Пункт-2,ОРИЕНТ,46.89797,90.51671,245.283,245.273'
} | iconv -f UTF-8 -t CP1251 >cyrillic.txt

"$wine_run" "$prefix" cmd /c exit >/dev/null  # makes the prefix on first use
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=ru_RU.UTF-8
unset DISPLAY WAYLAND_DISPLAY
windows_exe="Z:${exe//\//\\}"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What the console showed, without its cursor controls, carriage returns and trailing blanks. The
# terminal is wide, so that no line of the table wraps. Keys for a program that waits arrive once a
# second until it ends.
in_console() {
  (
    trap '' PIPE
    while sleep 1; do printf 'x' 2>/dev/null || exit 0; done
  ) |
    timeout 120 script -qec "stty cols 250 rows 50 -echo; $1" /dev/null |
    sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r//g' -e 's/[[:space:]]*$//' || true
}

# Every line that the Linux build writes, on both streams, must be on the console; a progress bar
# drawn before it may share its screen line.
expect_lines() {
  local shown=$1 what=$2
  shift 2
  local line
  while IFS= read -r line; do
    line=${line%"${line##*[![:space:]]}"}
    [ -z "$line" ] && continue
    grep -qF -- "$line" <<<"$shown" || fail "$what: the console does not show: $line"
  done < <("$linux" --settings none.ini "$@" 2>&1 || true)
}

for page in 866 1251 65001; do
  shown=$(in_console "wine cmd /c 'chcp $page >nul & $windows_exe --settings none.ini units & echo --- & \
$windows_exe --settings none.ini mistakes.txt & echo --- & $windows_exe --settings none.ini cyrillic.txt & echo --- & chcp'")
  printf '%s\n' "$shown" >"console_$page.txt"
  expect_lines "$shown" "code page $page, units" units
  expect_lines "$shown" "code page $page, errors" mistakes.txt
  expect_lines "$shown" "code page $page, table" cyrillic.txt
  if grep -q $'\xef\xbf\xbd' <<<"$shown"; then fail "code page $page: U+FFFD on the console"; fi
  # chcp's last line ends with the page in force: still the one set before tsimport ran.
  last=$(grep -E '[0-9]+$' <<<"$shown" | tail -n 1)
  [[ "$last" =~ :\ $page$ ]] || fail "code page $page: after tsimport the console says '$last'"
done

# As Explorer starts it: no other process on its console.
shown=$(in_console "wine '$exe'")
printf '%s\n' "$shown" >explorer_help.txt
grep -q '^Imports TS 670/680 survey files' <<<"$shown" || fail "a double click shows no help"
grep -q '^Press any key to close this window' <<<"$shown" || fail "a double click does not wait"
# Dropped files come without options, so the prefix's own settings are read.
shown=$(in_console "wine '$exe' traverse.txt")
printf '%s\n' "$shown" >explorer_table.txt
expect_lines "$shown" "a dropped file" traverse.txt
grep -q '^Press any key to close this window' <<<"$shown" || fail "a dropped file's table does not wait"
# A script, a shortcut or a scheduled task gives options: nobody may be there to press a key.
for options in "--format csv -o started.csv" "--no-wait"; do
  shown=$(in_console "wine '$exe' --settings none.ini $options traverse.txt")
  if grep -q 'Press any key' <<<"$shown"; then fail "started with $options, tsimport waits for a key"; fi
done
[ -s started.csv ] || fail "started from a script, tsimport wrote no started.csv"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures; what the console showed is in $work" >&2
  exit 1
fi
echo "console output readable on code pages 866, 1251 and 65001; the code page kept; Explorer starts wait, scripted starts do not"
