#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# skipping the download when everything is already there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite
    qttools5-dev qttools5-dev-tools
    libssl-dev
)
# --test: the compilers and tools the tests, the ABI check, the static checks
# (format, clang-tidy, clazy) and the fuzzing need, the benchmark library (the
# test build compiles the benchmarks), and a PostgreSQL server with Qt's
# driver for it; --qt6: Qt 6 for the build with -DUSERCTRL_QT_MAJOR=6;
# --packages: the Debian packaging tools; --bench: the benchmark library and
# the PostgreSQL server its many-station benchmarks run against;
# --screenshots: a virtual X server, a font for the Chinese texts and a PNG
# optimiser.
for option in "$@"; do
    case "$option" in
        --test) packages+=(clang libclang-rt-14-dev binutils python3 sqlite3 abigail-tools clang-format
                           clang-tidy clazy libbenchmark-dev libsqlite3-dev postgresql libqt5sql5-psql) ;;
        --qt6) packages+=(qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql qt6-tools-dev
                          qt6-l10n-tools) ;;
        --packages) packages+=(dpkg-dev debhelper lintian) ;;
        --bench) packages+=(libbenchmark-dev postgresql libqt5sql5-psql) ;;
        --screenshots) packages+=(xvfb xauth fonts-noto-cjk optipng) ;;
        *) echo "usage: $0 [--test] [--qt6] [--packages] [--bench] [--screenshots]" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
