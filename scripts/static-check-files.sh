# Sourced by check-tidy.sh and check-clazy.sh: reads BUILD_DIR [DIR...] and
# sets the build directory, the project's source files it compiles (generated
# files in build directories left out), the path filters and the job count.

# A path as a regular expression that matches just that text.
static_check_escape()
{
    printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g'
}

static_check_arguments()
{
    local tool="$1"
    shift
    if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
        echo "usage: scripts/$tool.sh BUILD_DIR [DIR...]   (e.g. scripts/$tool.sh build-test)" >&2
        exit 2
    fi
    if [ ! -f "$1/compile_commands.json" ]; then
        echo "$tool: $1/compile_commands.json is missing: configure and build $1 first, e.g." >&2
        echo "  cmake -S . -B $1 -DUSERCTRL_BUILD_TESTS=ON -DUSERCTRL_BUILD_BENCH=ON" \
            "-DUSERCTRL_BUILD_SCREENSHOTS=ON && cmake --build $1 -j6" >&2
        exit 2
    fi
    static_check_build="$(cd "$1" && pwd)"
    static_check_build_filter="^$(static_check_escape "$static_check_build")/"
    shift
    static_check_dirs=("$@")
    [ ${#static_check_dirs[@]} -gt 0 ] || static_check_dirs=(src tests bench tools)
    local dir
    for dir in "${static_check_dirs[@]}"; do
        case "$dir" in
            src | tests | bench | tools | fuzz) ;;
            *) echo "$tool: '$dir' is not one of the source directories src tests bench tools fuzz" >&2
               exit 2 ;;
        esac
    done

    local root
    root="$(static_check_escape "$PWD")"
    # Diagnostics in the project's own headers are shown; those in system
    # headers and in the files moc, uic and rcc generate into the build
    # directory (never src/ etc. directly under the tree) are not: that code
    # is the Qt tools' output, fixed only by changing the sources checked here.
    static_check_header_filter="^$root/(src|tests|bench|tools|fuzz)/"
    local IFS='|'
    static_check_source_filter="^$root/(${static_check_dirs[*]})/"
    unset IFS

    mapfile -t static_check_files < <(python3 - "$static_check_build/compile_commands.json" \
        "$static_check_source_filter" <<'EOF'
import json, re, sys
pattern = re.compile(sys.argv[2])
files = {entry["file"] for entry in json.load(open(sys.argv[1]))}
print("\n".join(sorted(f for f in files if pattern.search(f))))
EOF
    )
    if [ ${#static_check_files[@]} -eq 0 ] || [ -z "${static_check_files[0]}" ]; then
        echo "$tool: $static_check_build compiles no file of ${static_check_dirs[*]}" >&2
        exit 2
    fi
    static_check_jobs="${JOBS:-$(nproc)}"
}
