#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own: quiet, with no display, and with the
# Russian locale so that the thread's ANSI code page is 1251, as on the module's home systems.
# Wine derives the code page from the locale's name, so the locale need not be generated.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
set -eu
prefix=$1
shift

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=ru_RU.UTF-8
unset DISPLAY WAYLAND_DISPLAY

# The first run creates the prefix; parallel test runs wait for it instead of racing.
if [ ! -f "$prefix/.initialised" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.initialised" ]; then
      wineboot --init >/dev/null 2>&1
      touch "$prefix/.initialised"
    fi
  ) 9>"$prefix.lock"
fi

exec wine "$@"
