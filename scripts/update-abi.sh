#!/usr/bin/env bash
# Records the binary interface of libuserctrl in abi/libuserctrl.so.N.abi (N
# the SONAME's major version) from a RelWithDebInfo Qt 5 build in build-abi,
# after an intended change of iuserctrl.h. A compatible change (an addition)
# is recorded under the same SONAME; an incompatible one is refused until the
# major version in CMakeLists.txt is raised, and then gets a new file. Commit
# the result with the change itself.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
cmake -S . -B build-abi -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSERCTRL_SANITIZE=OFF \
    -DUSERCTRL_BUILD_TESTS=ON
cmake --build build-abi -j"$(nproc)" --target userctrl_abi_baseline

git status --short abi/ 2>/dev/null || true
