#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the service tests, listening only on a
# unix socket in its own owner-only folder (no TCP port at all).
#   pgcluster.sh start DIR   initdb and start it in DIR (made afresh)
#   pgcluster.sh stop DIR    stop it and remove DIR
#   pgcluster.sh url DIR     the address the tests connect to
# As root, the cluster runs as "nobody": PostgreSQL refuses to run as root.
set -euo pipefail
cmd=${1:?start, stop or url}
dir=${2:?folder}
bin=${KX_PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
owner=$(id -un)
as_owner() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
    owner=nobody
    as_owner() { (cd / && runuser -u nobody -- "$@"); }
fi

case "$cmd" in
url)
    echo "postgresql:///postgres?host=$dir&user=$owner"
    ;;
start)
    [ -x "$bin/initdb" ] || { echo "pgcluster.sh: no initdb (install the postgresql package)" >&2; exit 1; }
    "$0" stop "$dir" 2>/dev/null || true
    mkdir -m 700 "$dir"
    [ "$owner" = nobody ] && chown nobody "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U "$owner" --auth=trust --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    # Durability is not what these tests check: no fsync, small and quick.
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=60" \
        >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    ;;
stop)
    [ -d "$dir" ] || exit 0
    [ -f "$dir/data/postmaster.pid" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
*)
    echo "pgcluster.sh: start, stop or url" >&2
    exit 2
    ;;
esac
