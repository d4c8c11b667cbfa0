#!/usr/bin/env bash
# Runs clang-tidy, with the checks in .clang-tidy, over the project's own
# sources compiled in BUILD_DIR, in parallel, and fails on any finding.
# BUILD_DIR is a configured and built CMake build directory (its
# compile_commands.json, and the generated ui_*.h and *.moc files the sources
# include). DIR... limits the run to those source directories; by default it
# covers src, tests, bench and tools, as far as BUILD_DIR compiles them. The
# generated files and system headers are not checked.
#
#   scripts/check-tidy.sh build-test            # the normal build of scripts/test.sh
#   scripts/check-tidy.sh build-fuzz fuzz       # the fuzz targets (scripts/fuzz.sh builds them)
#
# JOBS (default: the number of cores) sets how many files are checked at once.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/static-check-files.sh

static_check_arguments check-tidy "$@"
command -v run-clang-tidy >/dev/null || {
    echo "check-tidy: run-clang-tidy is missing; install it with: apt-get install clang-tidy" >&2
    exit 2
}

echo "check-tidy: $(clang-tidy --version | sed -n 's/.*version /clang-tidy /p') over" \
    "${#static_check_files[@]} files of ${static_check_dirs[*]} in $static_check_build," \
    "$static_check_jobs at a time"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
# run-clang-tidy takes the files as regular expressions on their paths; the
# project's directories select the same files as the list above.
run-clang-tidy -p "$static_check_build" -j "$static_check_jobs" -quiet \
    -header-filter="$static_check_header_filter" "$static_check_source_filter" >"$log" 2>&1 ||
    status=$?
# Without its colours, its command lines and clang's count of the warnings it
# hid (those in system and generated headers).
sed -e 's/\x1b\[[0-9;]*m//g' "$log" |
    grep -Ev '^clang-tidy(-[0-9]+)? |^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true

findings="$(sed -e 's/\x1b\[[0-9;]*m//g' "$log" | grep -cE ': (warning|error): ' || true)"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    echo "check-tidy: FAILED: $findings finding(s), exit status $status, after ${SECONDS}s." >&2
    echo "  Fix each finding; only where a signature is fixed by contract, mark the line with" >&2
    echo "  // NOLINT(check-name): reason   (see the checks and their reasons in .clang-tidy)" >&2
    exit 1
fi
echo "check-tidy: no findings in ${#static_check_files[@]} files (${SECONDS}s)"
