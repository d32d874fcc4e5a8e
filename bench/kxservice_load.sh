#!/usr/bin/env bash
# A bounded load run of kxservice on loopback: version checks, /collect hits and
# logins, each for a fixed number of seconds at a fixed number of connections
# (ab from apache2-utils), while slow clients that send one header line every
# few seconds hold connections open alongside. Prints requests/s and the 99th
# percentile per kind; it starts its own service on a free port in a temporary
# folder and stops everything when done.
#
#   bench/kxservice_load.sh [BUILD_DIR]   (default build; ./kx.sh service-bench runs it)
# Environment: KX_BENCH_SECONDS (5), KX_BENCH_CONNECTIONS (8), KX_BENCH_SLOW (8);
# KX_BENCH_DATABASE (a postgresql:// address; default the SQLite file) and
# KX_BENCH_INSTANCES (1; more share that database and one folder, behind nginx).
set -euo pipefail
build=${1:-build}
bin="$build/bin/kxservice"
[ -x "$bin" ] || { echo "kxservice_load: build $bin first" >&2; exit 2; }
command -v ab >/dev/null || { echo "kxservice_load: ab is missing (apache2-utils)" >&2; exit 2; }
seconds=${KX_BENCH_SECONDS:-5}
connections=${KX_BENCH_CONNECTIONS:-8}
slow=${KX_BENCH_SLOW:-8}
instances=${KX_BENCH_INSTANCES:-1}
if [ "$instances" -gt 1 ] && [ -z "${KX_BENCH_DATABASE:-}" ]; then
    echo "kxservice_load: more instances need KX_BENCH_DATABASE" >&2
    exit 2
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/data"
cat >"$work/data/versions.json" <<'EOF'
{"kx-software": {"version": "1.2.3", "downloadUrl": "https://example.com/kx", "versionDate": "2026-01-01"}}
EOF
# One address sends every hit here: its per-address limit is lifted, when the
# service has one, so the figure is what it stores.
extra=()
"$bin" --help 2>/dev/null | grep -q -- --hits-per-minute && extra=(--hits-per-minute 100000000)
# versions.json and the archives are in the shared folder (one instance: its own).
extra+=(--shared "$work/data")
[ -n "${KX_BENCH_DATABASE:-}" ] && extra+=(--database "$KX_BENCH_DATABASE" --trusted-proxy 127.0.0.2)
# Waits for instance $1 and prints its address.
started() {
    for _ in $(seq 300); do grep -q '^listening on' "$work/out$1" 2>/dev/null && break; sleep 0.1; done
    sed -n 's/^listening on //p' "$work/out$1"
}
upstreams=""
for i in $(seq "$instances"); do
    mkdir -m 700 "$work/own$i"
    "$bin" --data "$work/own$i" --port 0 "${extra[@]}" >"$work/out$i" 2>"$work/err$i" &
    pids+=($!)
    root=$(started "$i")
    [ -n "$root" ] || { cat "$work/err$i" >&2; exit 1; }
    upstreams+="server 127.0.0.1:${root##*:}; "
done
if [ "$instances" -gt 1 ]; then
    # nginx in front, as dist/nginx/kxservice.conf has it (without TLS): round robin.
    nginx=$(command -v nginx || echo /usr/sbin/nginx)
    [ -x "$nginx" ] || { echo "kxservice_load: nginx is missing" >&2; exit 2; }
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir "$work/nginx"
    user=""
    [ "$(id -u)" -eq 0 ] && user="user root;"
    cat >"$work/nginx/nginx.conf" <<CONF
$user
worker_processes 1;
pid $work/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/f; uwsgi_temp_path $work/nginx/u; scgi_temp_path $work/nginx/s;
  upstream kxservice { $upstreams keepalive 16; }
  server {
    listen 127.0.0.1:$port;
    client_header_timeout 10s;
    location / {
      proxy_pass http://kxservice; proxy_bind 127.0.0.2; proxy_http_version 1.1;
      proxy_set_header Connection ""; proxy_set_header X-Forwarded-For \$remote_addr;
    }
  }
}
CONF
    "$nginx" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
    pids+=($!)
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
    root="http://127.0.0.1:$port"
fi
port=${root##*:}

post() { curl -s -H 'Content-Type: application/json' -d "$2" "$root$1"; }
post /v1/user/register '{"nickname":"bench","email":"bench@example.com","password":"benchpw1","rePassword":"benchpw1"}' >/dev/null

# Slow clients: a request that never ends, one header line at a time; cut off,
# each starts again.
slowClient() {
    while true; do
        exec 3<>"/dev/tcp/127.0.0.1/$port" || { sleep 1; continue; }
        printf 'POST /v1/user/login HTTP/1.1\r\nHost: 127.0.0.1\r\n' >&3 2>/dev/null || true
        while printf 'X-Slow: %s\r\n' "$RANDOM" >&3 2>/dev/null; do sleep 4; done
        exec 3>&-
    done
}
for _ in $(seq "$slow"); do
    (trap - EXIT; slowClient) 2>/dev/null &
    pids+=($!)
done
sleep 1

printf '{"versionType":"kx-software"}' >"$work/version.json"
printf 'v=1&tid=UA-1-1&cid=bench&t=event&ec=UI&ea=press' >"$work/hit.txt"
printf '{"email":"bench@example.com","password":"benchpw1"}' >"$work/login.json"

run() { # name path body type [requests: a fixed number instead of a fixed time]
    local out limit=(-t "$seconds" -n 10000000)
    [ -n "${5:-}" ] && limit=(-n "$5")
    out=$(ab -q -c "$connections" "${limit[@]}" -s 30 -p "$3" -T "$4" "$root$2" 2>&1 || true)
    local rps p99 failed non2xx
    [ -n "${KX_BENCH_RAW:-}" ] && echo "$out" >&2
    rps=$(sed -n 's/^Requests per second: *\([0-9.]*\).*/\1/p' <<<"$out")
    p99=$(sed -n 's/^ *99% *\([0-9]*\).*/\1/p' <<<"$out")
    failed=$(sed -n 's/^Failed requests: *\([0-9]*\).*/\1/p' <<<"$out")
    non2xx=$(sed -n "s/^Non-2xx responses: *\([0-9]*\).*/\1/p" <<<"$out")
    grep -q "timeout specified has expired" <<<"$out" && { printf "%-10s no answer within 30 s (ab gave up)\n" "$1"; return; }
    printf "%-10s %10s req/s   p99 %6s ms   failed %s   non-2xx %s\n" "$1" "${rps:-?}" "${p99:-?}" "${failed:-?}" "${non2xx:-0}"
}
db=sqlite
[ -n "${KX_BENCH_DATABASE:-}" ] && db=postgresql
echo "kxservice load ($db, $instances instance(s)): ${connections} connections, ${seconds} s each, ${slow} slow clients alongside"
run version /v1/driver/version "$work/version.json" application/json
run collect /collect "$work/hit.txt" application/x-www-form-urlencoded
# Each login costs a deliberately slow hash: a fixed number of them, not a time.
run login /v1/user/login "$work/login.json" application/json $((connections * 2))
