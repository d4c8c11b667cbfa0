#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time (SECONDS, default 60) on a fresh copy of its seed corpus, so
# fuzz/corpus/ stays as committed. Fails on the first finding; the offending
# input is kept in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
targets=(fuzz_verify fuzz_checklogin)

scripts/install-deps.sh --test
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUSERCTRL_FUZZ=ON -DUSERCTRL_BUILD_TESTS=OFF
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The check-login target keeps its account table in a temporary directory;
# inside $work it goes away even when a finding ends the run early.
export TMPDIR="$work"
export QT_QPA_PLATFORM=offscreen
export USERCTRL_PBKDF2_ITERATIONS=8
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for target in "${targets[@]}"; do
    echo "== fuzzing $target for ${seconds}s"
    mkdir -p "$work/corpus" "build-fuzz/findings/$target"
    cp -r "fuzz/corpus/$target" "$work/corpus/$target"
    # -timeout: a single input takes milliseconds; seconds means a hang.
    if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/findings/$target/" \
        "$work/corpus/$target"; then
        echo "$target: finding kept in build-fuzz/findings/$target/" >&2
        exit 1
    fi
done
