# Sourced by the segmented-download scripts: starts nginx as a plain-HTTP mirror on 127.0.0.1,
# 127.0.0.2 and 127.0.0.3 (one port, found free) serving a folder, and stops it again.
#   start_mirrors ROOT WORKDIR [RATE [CERT_DIR]]   sets MIRROR_PORT; RATE is nginx's limit_rate per
#                                     connection; with CERT_DIR (server.crt, server.key) HTTPS
#   stop_mirrors
# MIRROR_ACCESS_LOG=FILE in the environment logs every request to FILE as
# "<end time, seconds since the epoch> <status> <body bytes sent> <uri>" (default: no log).
NGINX=${NGINX:-/usr/sbin/nginx}

start_mirrors() {
  local root=$1 work=$2 rate=${3:-0} certs=${4:-}
  local ssl="" tls=""
  if [ -n "$certs" ]; then
    ssl=" ssl"
    tls="ssl_certificate $certs/server.crt; ssl_certificate_key $certs/server.key;"
  fi
  mkdir -p "$work/nginx-tmp"
  local log="access_log off;"
  [ -n "${MIRROR_ACCESS_LOG:-}" ] &&
    log="log_format ends '\$msec \$status \$body_bytes_sent \$uri'; access_log $MIRROR_ACCESS_LOG ends;"
  local try
  for try in $(seq 1 20); do
    MIRROR_PORT=$((20000 + RANDOM % 40000))
    cat > "$work/nginx.conf" <<CONF
worker_processes 2;
daemon on;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
  $log
  sendfile on;
  keepalive_timeout 5;
  limit_rate $rate;
  client_body_temp_path $work/nginx-tmp;
  proxy_temp_path $work/nginx-tmp;
  fastcgi_temp_path $work/nginx-tmp;
  uwsgi_temp_path $work/nginx-tmp;
  scgi_temp_path $work/nginx-tmp;
  types { application/octet-stream bin 7z; }
  server {
    listen 127.0.0.1:$MIRROR_PORT$ssl;
    listen 127.0.0.2:$MIRROR_PORT$ssl;
    listen 127.0.0.3:$MIRROR_PORT$ssl;
    $tls
    root $root;
  }
}
CONF
    if "$NGINX" -c "$work/nginx.conf" -e "$work/nginx-error.log" 2>/dev/null; then
      MIRROR_WORK=$work
      return 0
    fi
  done
  echo "nginx could not be started (see $work/nginx-error.log)" >&2
  return 1
}

stop_mirrors() {
  if [ -n "${MIRROR_WORK:-}" ] && [ -s "$MIRROR_WORK/nginx.pid" ]; then
    kill "$(cat "$MIRROR_WORK/nginx.pid")" 2>/dev/null || true
    local i
    for i in $(seq 1 50); do
      [ -e "$MIRROR_WORK/nginx.pid" ] || break
      sleep 0.1
    done
  fi
  MIRROR_WORK=
}

# Builds enqx-fetch in the plain Release build unless FETCH already names one; sets FETCH.
build_fetch() {
  [ -n "${FETCH:-}" ] && return
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DENQX_SANITIZE= \
    -DENQX_PROFILE=local >/dev/null
  cmake --build build/release --target enqx-fetch >/dev/null
  FETCH=build/release/tools/enqx-fetch/enqx-fetch
}

# Makes a work folder (WORK, removed with the mirrors on exit) holding www/enqx.7z of SIZE random
# bytes and an empty out/, and serves www/ from the three mirrors.
#   serve_random_file SIZE [RATE]
serve_random_file() {
  WORK=$(mktemp -d)
  chmod 755 "$WORK"
  trap 'stop_mirrors; rm -rf "$WORK"' EXIT
  mkdir -p "$WORK/www" "$WORK/out"
  chmod 755 "$WORK/www"
  head -c "$1" /dev/urandom > "$WORK/www/enqx.7z"
  chmod 644 "$WORK/www/enqx.7z"
  start_mirrors "$WORK/www" "$WORK" "${2:-0}"
}
