#!/usr/bin/env bash
# Builds the benchmarks in a Release build in build-bench, starts a throwaway
# PostgreSQL server for those of the server engine, and runs them at the
# real PBKDF2 count. Each benchmark measures its floor in the same run; the
# output ends with a summary of every ratio. Extra arguments go to the
# benchmark program (for example --benchmark_filter=Login); the full results
# are also written to build-bench/bench.json.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DUSERCTRL_BUILD_BENCH=ON \
    -DUSERCTRL_BUILD_TESTS=OFF
cmake --build build-bench -j"$(nproc)" --target userctrl_bench userctrl_peakmemory userctrl_station

# The benchmarks of the server engine run against a throwaway PostgreSQL
# server of their own, stopped and removed however the script ends.
pg_dir="$(mktemp -d)"
chmod 755 "$pg_dir"
stop_pg() {
    scripts/pg-server.sh stop "$pg_dir/server" || true
    rm -rf "$pg_dir"
}
trap stop_pg EXIT
eval "$(scripts/pg-server.sh start "$pg_dir/server")"

# The figures mean something only at the compiled-in default count.
unset USERCTRL_PBKDF2_ITERATIONS
export QT_QPA_PLATFORM=offscreen
build-bench/bench/userctrl_bench --benchmark_out=build-bench/bench.json \
    --benchmark_out_format=json "$@"

# Peak memory of a host process showing the manager with 10,000 accounts,
# against the same process with the one account "root".
peak() { build-bench/bench/userctrl_peakmemory "$1" 2>/dev/null | sed -n 's/.*peak_rss_kib=//p'; }
one=$(peak 1)
many=$(peak 10000)
awk -v one="$one" -v many="$many" 'BEGIN {
    printf "peak memory of a host showing the manager: 10000 accounts %.1f MiB, 1 account %.1f MiB, ratio %.2f, %.1f KiB per account\n",
        many / 1024, one / 1024, many / one, (many - one) / 9999 }'
