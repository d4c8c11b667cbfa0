#!/usr/bin/env bash
# Renders the windows to docs/images/*.png on a virtual X server, for the
# README. Run by hand after changing a window; not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --screenshots

# The editor shows the default user password as a hint: picture the project's
# public default, never a value from this environment or an old cache.
unset USERCTRL_DEFAULT_USER_PASSWORD USERCTRL_DATABASE_PASSWORD
build=build-screenshots
cmake -S . -B "$build" -DUSERCTRL_BUILD_TESTS=OFF -DUSERCTRL_BUILD_SCREENSHOTS=ON \
    -UUSERCTRL_DEFAULT_USER_PASSWORD
cmake --build "$build" -j"$(nproc)" --target userctrl-screenshots

out=docs/images
mkdir -p "$out"
# A throwaway root password for the temporary database the helper works on;
# it is only typed into a password field.
USERCTRL_INITIAL_ROOT_PASSWORD="$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
export USERCTRL_INITIAL_ROOT_PASSWORD
export USERCTRL_PBKDF2_ITERATIONS=1000
# The policies as compiled in by default: the lock after five failures of 30 s
# is pictured; an idle logout or the initial password change would get in the
# way of the run.
export USERCTRL_LOGIN_FAILURE_LIMIT=5 USERCTRL_LOGIN_LOCK_SECONDS=30 USERCTRL_AUDIT=on
export USERCTRL_IDLE_LOGOUT_SECONDS=0 USERCTRL_MIN_PASSWORD_LENGTH=0
export USERCTRL_REQUIRE_INITIAL_PASSWORD_CHANGE=off
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI \
    QT_STYLE_OVERRIDE QT_QPA_PLATFORMTHEME
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$build/tools/screenshots/userctrl-screenshots" "$out"

if command -v optipng >/dev/null; then
    optipng -quiet -o5 -strip all "$out"/*.png
fi
ls -l "$out"/*.png
