#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, run as an unprivileged user
# (initdb refuses root): a fresh cluster in DIR, listening only on a Unix
# socket in DIR (no TCP), trust authentication for the test role.
#
#   scripts/pg-server.sh start DIR   creates and starts it; prints the
#                                    USERCTRL_TEST_PG_* variables to export
#   scripts/pg-server.sh stop DIR    stops it (DIR stays; remove it yourself)
#   scripts/pg-server.sh resume DIR  starts a stopped one again, as it was
set -euo pipefail

command="${1:-}"
dir="${2:-}"
if [ -z "$command" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop|resume DIR" >&2
    exit 2
fi

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    echo "$0: no PostgreSQL server found (install the package postgresql)" >&2
    exit 1
fi
# Fixed numbers: the socket's name carries the port, and it lives in DIR.
port=54329
role=userctrl_test
database=userctrl_test

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$owner" -- "$@"
    else
        "$@"
    fi
}
owner=postgres
[ "$(id -u)" -eq 0 ] || owner="$(id -un)"

run_server() {
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -p $port -c fsync=off" \
        start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
}

case "$command" in
start)
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then
        chown "$owner" "$dir"
    fi
    as_owner "$bindir/initdb" -D "$dir/data" -U "$role" --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    run_server
    as_owner "$bindir/createdb" -h "$dir" -p "$port" -U "$role" "$database"
    # Anyone may reach the socket: the tests may run as another user than the server.
    chmod 755 "$dir"
    echo "export USERCTRL_TEST_PG_HOST='$dir'"
    echo "export USERCTRL_TEST_PG_PORT=$port"
    echo "export USERCTRL_TEST_PG_USER=$role"
    echo "export USERCTRL_TEST_PG_DATABASE=$database"
    ;;
resume)
    run_server
    ;;
stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    fi
    ;;
*)
    echo "usage: $0 start|stop|resume DIR" >&2
    exit 2
    ;;
esac
