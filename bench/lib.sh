# Shared by the bench scripts (sourced, not run): a temp folder cleaned up on any exit, missing
# Debian packages, a private nginx, timed runs, and a koushin folder beside its list and settings.
# The sourcing script sets bench_name first.

die() { echo "$bench_name: $*" >&2; exit 1; }

# Dates and decimals in the C locale; koushin itself keeps the caller's.
calc() { LC_ALL=C awk "$@"; }

# Installs the Debian packages named for the commands the machine lacks: need CMD=PACKAGE...
# (CMD may be a path). Only bench tools come this way; the build's own are in scripts/install-deps.
need() {
    local missing=() pair
    for pair in "$@"; do
        local cmd=${pair%%=*} package=${pair#*=}
        if [[ $cmd == /* ]]; then [ -x "$cmd" ] && continue; else command -v "$cmd" >/dev/null && continue; fi
        missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# koushin's path from the first argument (default build-bench/koushin), made absolute.
koushin_from() {
    local path=${1:-$bench_dir/../build-bench/koushin}
    [ -x "$path" ] || die "no executable at $path (build Release first, e.g. make bench)"
    echo "$(cd "$(dirname "$path")" && pwd)/$(basename "$path")"
}

# Everything talks to loopback directly: no proxy may step in, nor any display.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY ftp_proxy FTP_PROXY DISPLAY WAYLAND_DISPLAY
export no_proxy='*' NO_PROXY='*'

# Read before the bench adds its own load: other work on the machine moves every figure.
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
machine() { echo "$(nproc) cores, load average $load_at_start at start"; }

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/koushin-bench.XXXXXX")
[ -z "${KEEP_TMP:-}" ] || echo "temp folder: $tmp (kept)" >&2
servers=()       # pids to stop at the end
cleanup_hooks=() # functions that undo more at the end, after the servers stop
child=     # the measured command while it runs

stop_server() { # pid: TERM, then KILL for it and any child it left behind (nginx's workers)
    local pid=$1
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        # Workers outlive a killed master, so they go first.
        for w in $(calc -v p="$pid" '$4 == p { print $1 }' /proc/[0-9]*/stat 2>/dev/null); do
            kill -KILL "$w" 2>/dev/null || true
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    # A second signal (Ctrl-C twice, or timeout signalling the process and then its group) must not
    # cut the clean-up short.
    trap '' INT TERM HUP
    # A measured command still running (the signal came mid-run); timeout passes the signal on.
    if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
        kill -TERM "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    local pid hook
    for pid in "${servers[@]}"; do stop_server "$pid"; done
    for hook in "${cleanup_hooks[@]}"; do "$hook" || true; done
    [ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Debian's nginx serving $tmp/www on 127.0.0.1:$port (set here), and with a certificate and key also
# https on 127.0.0.1:$tls_port. A port taken between the probe and the bind is retried, a few times.
start_nginx() { # [CERT KEY]
    local cert=${1:-} key=${2:-} user='' tls='' attempt pid
    [ "$(id -u)" -eq 0 ] && user='user root root;'
    mkdir -p "$tmp/nginx/temp"
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        tls_port=
        if [ -n "$cert" ]; then
            tls_port=$(free_port)
            # As sites are set up today: TLS 1.3 beside 1.2, and a session cache so clients can resume.
            tls="listen 127.0.0.1:$tls_port ssl; ssl_certificate $cert; ssl_certificate_key $key;"
            tls="$tls ssl_protocols TLSv1.2 TLSv1.3; ssl_session_cache shared:tls:1m;"
        fi
        cat >"$tmp/nginx/nginx.conf" <<EOF
$user
daemon off;
worker_processes 2;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 512; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $tmp/nginx/temp/body;
    proxy_temp_path $tmp/nginx/temp/proxy;
    fastcgi_temp_path $tmp/nginx/temp/fastcgi;
    uwsgi_temp_path $tmp/nginx/temp/uwsgi;
    scgi_temp_path $tmp/nginx/temp/scgi;
    server {
        listen 127.0.0.1:$port;
        $tls
        root $tmp/www;
    }
}
EOF
        /usr/sbin/nginx -p "$tmp/nginx/" -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/error.log" &
        pid=$!
        servers+=("$pid")
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            if curl -s -o /dev/null "http://127.0.0.1:$port/" &&
                { [ -z "$tls_port" ] || curl -s -k -o /dev/null "https://127.0.0.1:$tls_port/"; }; then
                return 0
            fi
            sleep 0.1
        done
        stop_server "$pid"
    done
    die "nginx did not start: $(tail -3 "$tmp/nginx/error.log" 2>/dev/null)"
}

# A CA made for this run in DIR (ca.pem), a server certificate it signs for SAN (subjectAltName, e.g.
# IP:127.0.0.1,IP:127.0.0.2) in DIR/server.pem and .key, and $certs ($tmp/certs): what goes over
# /etc/ssl/certs in a private mount namespace so that programs trusting only the system's store trust
# this CA too. That is the system's folder as it is (its hashed links point outside it and stay
# valid), the bundle with this CA added, and this CA's hashed name, for libcurl's CA path as well as
# its CA file. RSA 2048, as most sites have.
make_test_ca() { # DIR SAN
    local ca=$1
    certs=$tmp/certs
    mkdir -p "$ca" "$certs"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=koushin bench CA $$" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$ca/ca.key" -out "$ca/ca.pem" 2>"$ca/openssl.err" || die "openssl: $(cat "$ca/openssl.err")"
    openssl req -newkey rsa:2048 -nodes -subj "/CN=koushin bench server" -keyout "$ca/server.key" \
        -out "$ca/server.csr" 2>"$ca/openssl.err" || die "openssl: $(cat "$ca/openssl.err")"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" >"$ca/server.ext"
    openssl x509 -req -in "$ca/server.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial -days 2 \
        -extfile "$ca/server.ext" -out "$ca/server.pem" 2>"$ca/openssl.err" || die "openssl: $(cat "$ca/openssl.err")"
    cp -a /etc/ssl/certs/. "$certs/"
    rm -f "$certs/ca-certificates.crt"
    cat /etc/ssl/certs/ca-certificates.crt "$ca/ca.pem" >"$certs/ca-certificates.crt"
    cp "$ca/ca.pem" "$certs/$(openssl x509 -hash -noout -in "$ca/ca.pem").0"
}

# Runs one command under /usr/bin/time; sets $wall (seconds), $rss (MB) and $cpu (user + system
# seconds, its children included). Its output goes to OUT.out and OUT.err.
limit=${LIMIT:-600} # seconds any one measured command may take
measure() {
    local out=$1 status
    shift
    local t0=${EPOCHREALTIME/,/.}
    # In the background, so that a signal is handled at once and not after the command ends.
    timeout -k 5 "$limit" /usr/bin/time -v -o "$tmp/time.txt" "$@" </dev/null >"$out.out" 2>"$out.err" &
    child=$!
    status=0
    wait "$child" || status=$?
    child=
    local t1=${EPOCHREALTIME/,/.}
    wall=$(calc -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    rss=$(calc -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$tmp/time.txt" 2>/dev/null)
    cpu=$(calc -F': ' '/User time|System time/ { s += $2 } END { printf "%.3f", s }' "$tmp/time.txt" 2>/dev/null)
    return "$status"
}

declare -A best peak least
keep() { # name: the lowest wall time, the highest peak memory and the lowest CPU time of the rounds
    if [ -z "${best[$1]:-}" ] || calc -v a="$wall" -v b="${best[$1]}" 'BEGIN { exit !(a < b) }'; then
        best[$1]=$wall
    fi
    if [ -z "${peak[$1]:-}" ] || calc -v a="$rss" -v b="${peak[$1]}" 'BEGIN { exit !(a > b) }'; then
        peak[$1]=$rss
    fi
    if [ -z "${least[$1]:-}" ] || calc -v a="$cpu" -v b="${least[$1]}" 'BEGIN { exit !(a < b) }'; then
        least[$1]=$cpu
    fi
}

ratio() { calc -v a="$1" -v b="$2" -v f="${3:-%.2f}" 'BEGIN { printf f, a / b }'; }
at_most() { calc -v r="$1" -v m="$2" 'BEGIN { print (r <= m) ? "ok" : "MISSED" }'; }
at_least() { calc -v r="$1" -v m="$2" 'BEGIN { print (r >= m) ? "ok" : "MISSED" }'; }
below() { calc -v r="$1" -v m="$2" 'BEGIN { print (r < m) ? "ok" : "MISSED" }'; }

# The time koushin writes for a page whose Last-Modified is SECONDS since 1970: JST, dd-Mon-yyyy.
jst() { LC_ALL=C date -u -d "@$(($1 + 9 * 3600))" '+%d-%b-%Y %H:%M:%S'; }

# A folder with a copy of koushin, its settings (report on, written to REPORT) and, on each run, a
# fresh copy of LIST as url.dat. KOUSHIN_INI_EXTRA holds further [Main] lines, one per line (a key
# of a newer build, say); none by default.
koushin_folder() { # DIR KOUSHIN REPORT
    mkdir -p "$1"
    cp "$2" "$1/koushin"
    {
        printf '[Main]\r\nPATH=%s\r\nCHECKED=1\r\n' "$3"
        if [ -n "${KOUSHIN_INI_EXTRA:-}" ]; then
            printf '%s\n' "$KOUSHIN_INI_EXTRA" | sed 's/$/\r/'
        fi
    } >"$1/koushin.ini"
}

# Runs `koushin /s` in DIR on LIST (measured as NAME, through any wrapper command given after the
# expected report) and checks what it did: exit 0, nothing on stderr, and a report equal to EXPECTED.
# Each run is a first check: the memory of pages (koushin.pages) is removed, or else its conditional
# requests would get 304s from the second round on, and the tools beside it ask unconditionally.
# keep_memory=1 (set for the call) keeps it.
run_koushin() { # NAME DIR LIST EXPECTED [WRAPPER...]
    local name=$1 dir=$2 list=$3 expected=$4
    shift 4
    local report
    report=$(sed -n 's/^PATH=\(.*\)\r$/\1/p' "$dir/koushin.ini")
    cp "$list" "$dir/url.dat"
    [ -n "${keep_memory:-}" ] || rm -f "$dir/koushin.pages"
    rm -f "$report"
    local status=0
    measure "$tmp/$name" "$@" "$dir/koushin" /s || status=$?
    [ "$status" -eq 0 ] || die "koushin /s ($name) failed (exit $status): $(head -c 2000 "$tmp/$name.err")"
    [ ! -s "$tmp/$name.err" ] || die "koushin /s ($name) wrote to stderr: $(head -c 2000 "$tmp/$name.err")"
    [ -f "$report" ] || die "koushin /s ($name) wrote no report"
    cmp -s "$report" "$expected" ||
        die "koushin /s ($name): report differs from the pages' times: $(diff "$expected" "$report" | head -5)"
}

# urlwatch with its own config, job list and cache in DIR: stdout is the sole reporter, and it
# lists new pages and errors. Writes DIR/urlwatch.yaml; the caller writes DIR/urls.yaml.
urlwatch_setup() { # DIR
    mkdir -p "$1" "$tmp/home"
    cat >"$1/urlwatch.yaml" <<'EOF'
display:
  new: true
  error: true
  unchanged: false
  empty-diff: false
report:
  text:
    details: false
    footer: false
  stdout:
    enabled: true
    color: false
  email:
    enabled: false
EOF
}

# A first check (no cache, so every page is fetched and stored), measured as NAME through any
# wrapper command given after PAGES; every one of PAGES must come back new and none in error.
run_urlwatch() { # NAME DIR PAGES [WRAPPER...]
    local name=$1 dir=$2 pages=$3 status=0
    shift 3
    rm -f "$dir/cache.db"
    measure "$tmp/$name" "$@" env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache" \
        urlwatch --config "$dir/urlwatch.yaml" --urls "$dir/urls.yaml" --hooks "$dir/hooks.py" \
        --cache "$dir/cache.db" || status=$?
    [ "$status" -eq 0 ] || die "urlwatch ($name) failed (exit $status): $(tail -5 "$tmp/$name.err")"
    local new errors
    new=$(grep -c 'NEW: ' "$tmp/$name.out" || true)
    errors=$(grep -c 'ERROR: ' "$tmp/$name.out" || true)
    [ "$new" -eq "$pages" ] && [ "$errors" -eq 0 ] ||
        die "urlwatch ($name) saw $new new pages and $errors errors, not $pages and 0: $(head -5 "$tmp/$name.out")"
    rm -f "$dir/cache.db"
}
