#!/usr/bin/env bash
# The bounded load run (bench/kxservice_load.sh) on each back end: SQLite, one
# instance on PostgreSQL, two instances on PostgreSQL behind nginx. The
# PostgreSQL cluster is a throwaway one (tests/support/pgcluster.sh), on a unix
# socket in a temporary folder, stopped at the end also on failure.
#
#   bench/kxservice_backends.sh [BUILD_DIR]   (./kx.sh service-bench runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cluster=$(mktemp -u /tmp/kxpg-bench-XXXXXX)
trap 'tests/support/pgcluster.sh stop "$cluster"' EXIT
tests/support/pgcluster.sh start "$cluster"
url=$(tests/support/pgcluster.sh url "$cluster")
# A database of its own per run: no run sees another's accounts or hits.
run_on() { # name instances
    psql -q "$url" -c "CREATE DATABASE $1" >/dev/null
    KX_BENCH_DATABASE="${url/\/postgres\?//$1?}" KX_BENCH_INSTANCES=$2 bench/kxservice_load.sh "$build"
}
bench/kxservice_load.sh "$build"
run_on bench_one 1
run_on bench_two 2
