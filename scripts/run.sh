#!/usr/bin/env bash
# Sets up, builds the module and tsimport, and imports a bundled sample survey.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh base
cmake --preset default >/dev/null
if ! log=$(cmake --build --preset default --target tsimport 2>&1); then
  echo "$log" >&2
  exit 1
fi
# A settings file of its own, so that settings the user saved do not change how the sample reads.
build/default/tsimport --settings build/default/sample-settings.ini examples/traverse.txt
