#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as .clang-format says; fails
# with the list of files that are not (fix them with clang-format -i FILE...).
set -euo pipefail
cd "$(dirname "$0")/.."

files=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] && files+=("$file")     # not deleted in the working tree
done < <(git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.cxx' '*.h.in')

unformatted=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done

if [ ${#unformatted[@]} -gt 0 ]; then
    echo "not formatted as .clang-format says ($(clang-format --version)):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "fix with: clang-format -i ${unformatted[*]}" >&2
    exit 1
fi
echo "all ${#files[@]} C++ files are formatted"
