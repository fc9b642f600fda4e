#!/usr/bin/env bash
# Sets up, builds and shows the plug-in at work.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh base
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
ctest --preset default -R ModuleTest
