#!/usr/bin/env bash
# Installs a Qt 5 and a Qt 6 build into one prefix and checks that they live
# side by side: no file is shared, a host built with CMake and one built with
# pkg-config against each package run with that package's library, each
# installed sample host loads its own library and refuses the other one by
# naming both Qt versions, and the two admin commands work on one account
# file alike.
#
# usage: scripts/test-side-by-side.sh QT5_BUILD_DIR QT6_BUILD_DIR
# (both built already; scripts/test.sh passes build-test and build-qt6)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
    echo "usage: $0 QT5_BUILD_DIR QT6_BUILD_DIR" >&2
    exit 2
fi
qt5_build=$(realpath "$1")
qt6_build=$(realpath "$2")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen USERCTRL_PBKDF2_ITERATIONS=1000
unset PKG_CONFIG_PATH

fail() {
    echo "test-side-by-side.sh: $*" >&2
    exit 1
}

cached() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
for build in "$qt5_build" "$qt6_build"; do
    [ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build directory"
done
[ "$(cached "$qt5_build" USERCTRL_QT_MAJOR)" = 5 ] || fail "$qt5_build is not a Qt 5 build"
[ "$(cached "$qt6_build" USERCTRL_QT_MAJOR)" = 6 ] || fail "$qt6_build is not a Qt 6 build"
# Both builds share the install directories, so one prefix holds both.
for variable in CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR; do
    [ "$(cached "$qt5_build" $variable)" = "$(cached "$qt6_build" $variable)" ] ||
        fail "the two builds differ in $variable"
done
bindir=$(cached "$qt5_build" CMAKE_INSTALL_BINDIR)
libdir=$(cached "$qt5_build" CMAKE_INSTALL_LIBDIR)
config=$(cached "$qt5_build" CMAKE_BUILD_TYPE)

echo "== installing each build alone, then both into one prefix"
files_of() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
cmake --install "$qt5_build" --prefix "$work/qt5" >/dev/null
cmake --install "$qt6_build" --prefix "$work/qt6" >/dev/null
shared="$(comm -12 <(files_of "$work/qt5") <(files_of "$work/qt6"))"
[ -z "$shared" ] || fail "the two builds install the same files: $shared"
prefix="$work/both"
cmake --install "$qt5_build" --prefix "$prefix" >/dev/null
cmake --install "$qt6_build" --prefix "$prefix" >/dev/null
[ "$(files_of "$prefix")" = "$(sort <(files_of "$work/qt5") <(files_of "$work/qt6"))" ] ||
    fail "the shared prefix does not hold exactly the files of both builds"
while IFS= read -r file; do
    cmp -s "$work/qt5/$file" "$prefix/$file" ||
        fail "$file of the Qt 5 build changed when the Qt 6 build was installed beside it"
done < <(files_of "$work/qt5")

# Runs a host in a fresh directory: it must load the library given, need no
# Qt Core but the one of its major, and leave its account file there.
run_host() {
    local program=$1 library=$2 major=$3 other=$4
    shift 4
    local linked resolved
    linked="$(env "$@" ldd "$program")"
    resolved="$(sed -n "s/.*$(basename "$library") => \([^ ]*\).*/\1/p" <<<"$linked")"
    [ -n "$resolved" ] && [ "$(realpath "$resolved")" = "$(realpath "$library")" ] ||
        fail "$program does not load $library:"$'\n'"$linked"
    grep -q "libQt${major}Core" <<<"$linked" || fail "$program does not load Qt $major"
    ! grep -q "libQt${other}Core" <<<"$linked" || fail "$program loads Qt $other as well"
    mkdir -p "$program.run"
    (cd "$program.run" && env "$@" "$program") || fail "$program failed"
    [ -f "$program.run/usersInfo.db" ] || fail "$program left no usersInfo.db"
}

for major in 5 6; do
    if [ "$major" = 5 ]; then
        other=6 package=UserCtrl name=userctrl build="$qt5_build"
    else
        other=5 package=UserCtrlQt6 name=userctrl-qt6 build="$qt6_build"
    fi
    library="$prefix/$libdir/lib$name.so.1"
    qt_dir=$(cached "$build" "Qt${major}_DIR")

    echo "== Qt $major: a host built with CMake against $package"
    consumer="$work/cmake-qt$major"
    cmake -S tests/consumer -B "$consumer" -DCMAKE_BUILD_TYPE="$config" \
        -DCMAKE_PREFIX_PATH="$prefix" -DUSERCTRL_PACKAGE="$package" \
        -D"Qt${major}_DIR=$qt_dir" >/dev/null
    found="$(cached "$consumer" "${package}_DIR")"
    [ "$(realpath "$found")" = "$(realpath "$prefix/$libdir/cmake/$package")" ] ||
        fail "CMake found $package in $found, not in the shared prefix"
    cmake --build "$consumer" -j"$(nproc)" >/dev/null
    run_host "$consumer/userctrl-consumer" "$library" "$major" "$other"

    echo "== Qt $major: a host built with pkg-config for $name"
    pc_path="$prefix/$libdir/pkgconfig"
    # shellcheck disable=SC2046 # the flags are meant to be split
    g++ tests/consumer/minimal.cpp $(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs "$name") \
        -o "$work/minimal-qt$major"
    run_host "$work/minimal-qt$major" "$library" "$major" "$other" \
        LD_LIBRARY_PATH="$prefix/$libdir"
done

echo "== the installed sample hosts"
host5="$prefix/$bindir/userctrl-host"
host6="$prefix/$bindir/userctrl-host-qt6"
lib5="$prefix/$libdir/libuserctrl.so.1"
lib6="$prefix/$libdir/libuserctrl-qt6.so.1"
for row in "$host5;$lib5" "$host6;$lib6"; do
    IFS=';' read -r host library <<<"$row"
    loaded="$(cd "$work" && "$host" --check-plugin 2>/dev/null)" ||
        fail "$(basename "$host") cannot load its plug-in"
    [ "$(realpath "$loaded")" = "$(realpath "$library")" ] ||
        fail "$(basename "$host") loaded $loaded, not $library"
done
# A host given the library of the other Qt refuses it before loading it: the
# message names both versions, and the host ends normally instead of aborting
# inside the other Qt.
refuses() {
    local host=$1 library=$2 built=$3
    local errors status=0
    errors="$(cd "$work" && "$host" --check-plugin --plugin "$library" 2>&1 >/dev/null)" ||
        status=$?
    [ "$status" = 1 ] || fail "$(basename "$host") --plugin $library ended with $status:"$'\n'"$errors"
    grep -qE "^$(basename "$host"): cannot load the plug-in: $library was built against Qt $built, this host runs Qt [0-9]+\.[0-9]+\.[0-9]+$" <<<"$errors" ||
        fail "$(basename "$host") does not name both versions:"$'\n'"$errors"
    echo "$errors" | tail -n 1
}
refuses "$host6" "$lib5" 5
refuses "$host5" "$lib6" 6

echo "== the two admin commands on one account file"
db="$work/shared.db"
printf 'pw-from-qt5\n' |
    "$prefix/$bindir/userctrl-admin" add alice --level 4 --password-stdin --db "$db" >/dev/null
printf 'pw-from-qt6\n' |
    "$prefix/$bindir/userctrl-admin-qt6" add bob --level 5 --password-stdin --db "$db" >/dev/null
for admin in userctrl-admin userctrl-admin-qt6; do
    printf 'pw-from-qt5\n' | "$prefix/$bindir/$admin" check alice --password-stdin --db "$db" \
        >/dev/null || fail "$admin does not accept alice's password"
    printf 'pw-from-qt6\n' | "$prefix/$bindir/$admin" check bob --password-stdin --db "$db" \
        >/dev/null || fail "$admin does not accept bob's password"
    [ "$("$prefix/$bindir/$admin" list --db "$db" | cut -f1 | tr '\n' ' ')" = "alice bob " ] ||
        fail "$admin does not list both accounts"
done

echo "test-side-by-side.sh: the Qt 5 and the Qt 6 build install side by side and keep apart"
