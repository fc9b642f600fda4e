#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own: quiet, with no display, and with the
# Russian locale so that the system's ANSI code page is 1251, as on the module's home systems;
# TS_WINE_LOCALE=C.UTF-8 gives an English Windows (code page 1252) instead.
# Usage: [TS_WINE_LOCALE=...] wine-run.sh PREFIX PROGRAM [ARGUMENT...]
set -eu
prefix=$(realpath -m "$1")  # Wine wants it absolute
shift

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL="${TS_WINE_LOCALE:-ru_RU.UTF-8}"
unset DISPLAY WAYLAND_DISPLAY

# The first run creates the prefix; parallel test runs wait for it instead of racing.
if [ ! -f "$prefix/.initialised" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.initialised" ]; then
      wineboot --init </dev/null >/dev/null 2>&1
      touch "$prefix/.initialised"
    fi
  ) 9>"$prefix.lock"
fi

# Wine's own background processes outlive the program and inherit its output. Were that the
# caller's pipe, the caller would wait for them to end, seconds later; so the program writes to
# files, which are handed on when it ends.
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
status=0
wine "$@" >"$output/out" 2>"$output/err" || status=$?
cat "$output/out"
cat "$output/err" >&2
exit "$status"
