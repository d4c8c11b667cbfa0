#!/usr/bin/env bash
# Runs clazy's level 0 and level 1 checks (Qt idioms: detaching containers,
# non-POD globals, connects that outlive their captures, ...) over the
# project's own sources compiled in BUILD_DIR, in parallel, and fails on any
# warning. BUILD_DIR and DIR... as for check-tidy.sh; the generated files and
# system headers are not checked.
#
#   scripts/check-clazy.sh build-test
#   scripts/check-clazy.sh build-fuzz fuzz
#
# JOBS (default: the number of cores) sets how many files are checked at once.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/static-check-files.sh

checks=level0,level1
static_check_arguments check-clazy "$@"
command -v clazy-standalone >/dev/null || {
    echo "check-clazy: clazy-standalone is missing; install it with: apt-get install clazy" >&2
    exit 2
}

echo "check-clazy: clazy $(clazy-standalone --version | sed -n 's/^clazy version //p')" \
    "($checks) over ${#static_check_files[@]} files of ${static_check_dirs[*]} in" \
    "$static_check_build, $static_check_jobs at a time"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# One output file per source (numbered in the list's order), so that the
# parallel runs' diagnostics do not interleave.
check_one()
{
    clazy-standalone -p "$static_check_build" --checks="$checks" \
        --header-filter="$static_check_header_filter" --ignore-dirs="$static_check_build_filter" \
        --extra-arg=-Wno-unknown-warning-option "$2" >"$out/$1.log" 2>&1
}
export -f check_one
export out checks static_check_build static_check_header_filter static_check_build_filter
status=0
for i in "${!static_check_files[@]}"; do
    printf '%05d\0%s\0' "$i" "${static_check_files[$i]}"
done | xargs -0 -n 2 -P "$static_check_jobs" bash -c 'check_one "$@"' _ || status=$?
cat "$out"/*.log | grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true

findings="$(cat "$out"/*.log | grep -cE ': (warning|error): ' || true)"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    echo "check-clazy: FAILED: $findings finding(s), exit status $status, after ${SECONDS}s." >&2
    echo "  Fix each warning (the check's name is in brackets; its documentation:" >&2
    echo "  /usr/share/doc/clazy/); only where the code must stay as it is, mark the line with" >&2
    echo "  // clazy:exclude=check-name   and the reason beside it" >&2
    exit 1
fi
echo "check-clazy: no warnings in ${#static_check_files[@]} files (${SECONDS}s)"
