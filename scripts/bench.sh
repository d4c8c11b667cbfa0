#!/usr/bin/env bash
# Builds the benchmarks in a Release build in build-bench and runs them at the
# real PBKDF2 count. Each benchmark measures its floor in the same run; the
# output ends with a summary of every ratio. Extra arguments go to the
# benchmark program (for example --benchmark_filter=Login); the full results
# are also written to build-bench/bench.json.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DUSERCTRL_BUILD_BENCH=ON \
    -DUSERCTRL_BUILD_TESTS=OFF
cmake --build build-bench -j"$(nproc)" --target userctrl_bench

# The figures mean something only at the compiled-in default count.
unset USERCTRL_PBKDF2_ITERATIONS
export QT_QPA_PLATFORM=offscreen
build-bench/bench/userctrl_bench --benchmark_out=build-bench/bench.json \
    --benchmark_out_format=json "$@"
