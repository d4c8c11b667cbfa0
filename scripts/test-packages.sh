#!/usr/bin/env bash
# Builds the Debian packages from the working tree in build-packages, checks
# them with lintian and their file lists, installs them on this machine,
# builds a host with pkg-config and one with CMake against /usr and runs
# both, and purges the packages again, also when a step fails.
#
# The package build skips the tests (nocheck): scripts/test.sh ran them in
# the normal build already. A plain dpkg-buildpackage -b -us -uc runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test --packages
jobs="$(nproc)"
out="$PWD/build-packages"
packages=(libuserctrl1 libuserctrl-dev userctrl-tools)
version="$(dpkg-parsechangelog -S Version)"
upstream="${version%%-*}"
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

work="$(mktemp -d)"
installed=no
cleanup() {
    status=$?
    if [ "$installed" = yes ]; then
        echo "== purging the packages"
        $sudo dpkg --purge "${packages[@]}" >/dev/null || status=1
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

fail() {
    echo "test-packages.sh: $*" >&2
    exit 1
}

echo "== building the packages"
# dpkg-buildpackage writes next to the source tree: build from a copy of the
# working tree's files (committed or not, without what git ignores).
rm -rf "$out"
mkdir -p "$out/userctrl"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
        if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
    done |
    tar --null -T - -cf - | tar -xf - -C "$out/userctrl"
if ! (cd "$out/userctrl" &&
    DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b -us -uc -Pnocheck -j"$jobs") \
    >"$out/build.log" 2>&1; then
    tail -n 60 "$out/build.log" >&2
    fail "dpkg-buildpackage failed; the whole log is $out/build.log"
fi
changes="$out/userctrl_${version}_${arch}.changes"

echo "== lintian"
lintian --fail-on error "$changes" || fail "lintian reports errors"

echo "== file lists"
files_of() {
    dpkg-deb --fsys-tarfile "$out/${1}_${version}_${arch}.deb" | tar -t |
        sed -n 's|^\./||; /^$/d; /\/$/d; /^usr\/share\/doc\//d; p' | sort
}
expect_files() {
    local package=$1
    shift
    local expected
    expected="$(printf '%s\n' "$@" | sort)"
    if [ "$(files_of "$package")" != "$expected" ]; then
        diff -u <(echo "$expected") <(files_of "$package") >&2 || true
        fail "$package does not hold the expected files"
    fi
}
lib="usr/lib/$multiarch"
expect_files libuserctrl1 "$lib/libuserctrl.so.1" "$lib/libuserctrl.so.$upstream"
expect_files libuserctrl-dev usr/include/userctrl/iuserctrl.h "$lib/libuserctrl.so" \
    "$lib/pkgconfig/userctrl.pc" "$lib/cmake/UserCtrl/UserCtrlConfig.cmake" \
    "$lib/cmake/UserCtrl/UserCtrlConfigVersion.cmake" "$lib/cmake/UserCtrl/UserCtrlTargets.cmake" \
    "$lib/cmake/UserCtrl/UserCtrlTargets-none.cmake" usr/share/lintian/overrides/libuserctrl-dev
expect_files userctrl-tools usr/bin/userctrl-admin usr/bin/userctrl-host

echo "== installing the packages"
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii'; then
        echo "note: $package was installed already; it is replaced now and purged at the end"
    fi
done
installed=yes
debs=()
for package in "${packages[@]}"; do debs+=("$out/${package}_${version}_${arch}.deb"); done
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${debs[@]}" \
    >"$out/install.log" 2>&1 || { cat "$out/install.log" >&2; fail "installing the packages failed"; }

library="$(realpath "/$lib/libuserctrl.so.1")"
export QT_QPA_PLATFORM=offscreen USERCTRL_PBKDF2_ITERATIONS=1000
unset PKG_CONFIG_PATH

# Runs a host built against the installed packages in a fresh directory; it
# must load the installed library and leave its account file there.
run_host() {
    local program=$1
    local resolved
    resolved="$(ldd "$program" | sed -n 's/.*libuserctrl\.so\.1 => \([^ ]*\).*/\1/p')"
    if [ -z "$resolved" ] || [ "$(realpath "$resolved")" != "$library" ]; then
        fail "$program does not load $library: $(ldd "$program")"
    fi
    mkdir -p "$program.run"
    (cd "$program.run" && "$program") || fail "$program failed"
    [ -f "$program.run/usersInfo.db" ] || fail "$program left no usersInfo.db"
}

echo "== a host built with pkg-config against /usr"
[ "$(realpath "$(pkg-config --variable=prefix userctrl)")" = /usr ] ||
    fail "pkg-config finds userctrl in $(pkg-config --variable=prefix userctrl), not /usr"
# shellcheck disable=SC2046 # the flags are meant to be split
g++ tests/consumer/minimal.cpp $(pkg-config --cflags --libs userctrl) -o "$work/minimal"
run_host "$work/minimal"

echo "== a host built with CMake against /usr"
cmake -S tests/consumer -B "$work/consumer-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
found="$(sed -n 's/^UserCtrl_DIR:PATH=//p' "$work/consumer-build/CMakeCache.txt")"
[ "$(realpath "$found")" = "$(realpath "/$lib/cmake/UserCtrl")" ] ||
    fail "CMake found the UserCtrl package in $found, not in /$lib/cmake/UserCtrl"
cmake --build "$work/consumer-build" -j"$jobs" >/dev/null
run_host "$work/consumer-build/userctrl-consumer"

echo "== the installed tools"
loaded="$(cd "$work" && /usr/bin/userctrl-host --check-plugin)"
[ "$(realpath "$loaded")" = "$library" ] || fail "userctrl-host loaded $loaded, not $library"
printf 'first password\n' |
    /usr/bin/userctrl-admin add operator1 --level 4 --password-stdin --db "$work/admin.db" >/dev/null
/usr/bin/userctrl-admin list --db "$work/admin.db" | grep -q "^operator1"$'\t'"4" ||
    fail "userctrl-admin did not list the account it added"

echo "test-packages.sh: the packages build, pass lintian, install and serve hosts built against /usr"
