#!/usr/bin/env bash
# Installs what is missing, starts a throwaway PostgreSQL server, checks the
# formatting, then builds and runs every test three times: a normal Qt 5
# build (with the ABI check and the tests of the server engine; clang-tidy
# and clazy check its sources), a Qt 6 build (which also compiles the
# benchmarks and the screenshot helper), and an AddressSanitizer +
# UndefinedBehaviorSanitizer build on Qt 5; the Qt 5 and Qt 6 builds are then
# installed side by side; then a bounded fuzzing run of the libFuzzer targets,
# whose sources clang-tidy and clazy check too; last, the Debian packages are
# built, checked, installed, used and purged.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test --qt6 --bench
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# A throwaway PostgreSQL server for the tests of the store, the controller,
# the admin command and the faults on the server engine, stopped and removed
# however the script ends. The server runs as the user postgres, who must
# reach its directory.
pg_dir="$(mktemp -d)"
chmod 755 "$pg_dir"
stop_pg() {
    scripts/pg-server.sh stop "$pg_dir/server" || true
    rm -rf "$pg_dir"
}
trap stop_pg EXIT
eval "$(scripts/pg-server.sh start "$pg_dir/server")"
# The normal and the sanitizer build run the PostgreSQL rows; the Qt 6 build
# skips them, saying so (they pass there too, at the cost of another run).
without_pg=(env -u USERCTRL_TEST_PG_HOST -u USERCTRL_TEST_PG_PORT -u USERCTRL_TEST_PG_USER
            -u USERCTRL_TEST_PG_DATABASE)

echo "== formatting"
scripts/check-format.sh

# The normal build also compiles the benchmarks and the screenshot helper,
# which nothing else builds, so that they cannot rot unnoticed.
echo "== normal build (with the benchmarks and the screenshot helper), SQLite and PostgreSQL"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSERCTRL_BUILD_TESTS=ON \
    -DUSERCTRL_BUILD_BENCH=ON -DUSERCTRL_BUILD_SCREENSHOTS=ON
cmake --build build-test -j"$jobs"

echo "== clang-tidy and clazy (normal build)"
scripts/check-tidy.sh build-test
scripts/check-clazy.sh build-test

ctest --test-dir build-test --output-on-failure -j"$jobs"

echo "== Qt 6 build"
cmake -S . -B build-qt6 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSERCTRL_QT_MAJOR=6 \
    -DUSERCTRL_BUILD_TESTS=ON -DUSERCTRL_BUILD_BENCH=ON -DUSERCTRL_BUILD_SCREENSHOTS=ON
cmake --build build-qt6 -j"$jobs"
"${without_pg[@]}" ctest --test-dir build-qt6 --output-on-failure -j"$jobs"

echo "== Qt 5 and Qt 6 side by side"
scripts/test-side-by-side.sh build-test build-qt6

echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DUSERCTRL_SANITIZE=ON -DUSERCTRL_BUILD_TESTS=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== fuzzing"
scripts/fuzz.sh 60
echo "== clang-tidy and clazy (fuzz targets)"
scripts/check-tidy.sh build-fuzz fuzz
scripts/check-clazy.sh build-fuzz fuzz

echo "== Debian packages"
scripts/test-packages.sh
echo "scripts/test.sh: formatting, normal build, static checks, Qt 6 build, side by side," \
    "sanitizer build, fuzzing and packages all passed"
