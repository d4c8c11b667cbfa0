#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the sample host, and starts
# the host. Extra arguments go to the host (for example --library PATH).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DUSERCTRL_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
exec build/src/userctrl/userctrl-host "$@"
