# Sourced by scripts/demo and bench/window.sh: a sample release of the game and the local
# profile's three mirrors (one nginx on 127.0.0.1-3) with enqx-stats as the statistics service.
#   make_sample_release BUILD WORK PACKAGE_MB   the game in WORK/game, its mirror tree in WORK/www
#   start_local_servers BUILD WORK              serves WORK/www; events into WORK/events.jsonl
#   stop_local_servers                          stops both (scripts call it on exit)
# The tools come from BUILD/tools/, or from the folder ENQX_TOOLS names (installed ones: /usr/bin).

local_tool() {  # BUILD NAME: the path of the tool NAME
  if [ -n "${ENQX_TOOLS:-}" ]; then echo "$ENQX_TOOLS/$2"; else echo "$1/tools/$2/$2"; fi
}

local_profile_value() {  # BUILD KEY: the part of the profile's domainurl named by KEY
  local server="$1/profiles/local/server.ini"
  case "$2" in
    port) sed -n 's|^domainurl=https://127.0.0.1:\([0-9]*\)/.*|\1|p' "$server" | tr -d '\r' ;;
    base) sed -n 's|^domainurl=https://127.0.0.1:[0-9]*/\(.*\)|\1|p' "$server" | tr -d '\r' ;;
  esac
}

# The launcher the sample release ships: the Windows sample launcher built with mingw-w64 (it
# opens a window saying that the game started) when Wine can run it, else a script that does the
# same with xmessage. Prints "windows" or "script".
sample_launcher_kind() {  # BUILD
  if [ -f "$1/sample-launcher/play-window.exe" ] && command -v wine >/dev/null; then
    echo windows
  else
    echo script
  fi
}

make_sample_release() {
  local build=$1 work=$2 megabytes=$3
  local game="$work/game"
  rm -rf "$game" "$work/www"
  mkdir -p "$game/package/assets" "$game/data/sound" "$work/www"
  if [ "$(sample_launcher_kind "$build")" = windows ]; then
    cp "$build/sample-launcher/play-window.exe" "$game/package/play.exe"
  else
    echo "the sample release's launcher is a script: a real Windows launcher needs mingw-w64" \
         "(x86_64-w64-mingw32-gcc) at build time and wine on PATH (scripts/install-deps demo)" >&2
    cat > "$game/package/play.exe" <<'GAME'
#!/bin/sh
# Vantora Online (demo build): shows that the game was started from its install folder.
exec xmessage -center -title "Vantora Online" \
  "Vantora Online started from $(pwd). Welcome, adventurer!"
GAME
  fi
  echo "$(sample_launcher_kind "$build")" > "$work/launcher-kind"
  chmod 755 "$game/package/play.exe"
  echo "Vantora Online demo build" > "$game/package/assets/readme.txt"
  # Random content, so that the package is as big as it looks.
  head -c "${megabytes}M" /dev/urandom > "$game/package/assets/world.map"
  head -c 6M /dev/urandom > "$game/data/k5.rpk"
  head -c 8M /dev/urandom > "$game/data/data.rpk"
  head -c 3M /dev/urandom > "$game/data/sound/music.rpk"
  # Signed with the local profile's test key, which the profile's installer is built with.
  "$(local_tool "$build" enqx-release)" build "$game" \
    "$work/www/$(local_profile_value "$build" base)" --version 1.0.0 \
    --sign "$build/profiles/local/release.key" >/dev/null
}

local_server_pids=()

start_local_servers() {
  local build=$1 work=$2
  local profile port user=""
  profile="$(cd "$build" && pwd)/profiles/local"
  port=$(local_profile_value "$build" port)
  # Another program on the profile's port would answer in place of these mirrors.
  local address
  for address in 127.0.0.1 127.0.0.2 127.0.0.3; do
    if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then
      echo "$address:$port is taken by another program; stop it, or configure $build with" \
           "-DENQX_LOCAL_MIRROR_PORT=<a free port>" >&2
      return 1
    fi
  done
  mkdir -p "$work/nginx"
  [ "$(id -u)" -eq 0 ] && user="user root;"
  cat > "$work/nginx/nginx.conf" <<CONF
$user
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log $work/nginx/access.log;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    listen 127.0.0.2:$port ssl;
    listen 127.0.0.3:$port ssl;
    ssl_certificate $profile/server.crt;
    ssl_certificate_key $profile/server.key;
    root $work/www;
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
  local_server_pids+=($!)
  "$(local_tool "$build" enqx-stats)" --settings "$profile/report.ini" \
    --events "$work/events.jsonl" > "$work/stats.log" 2>&1 &
  local_server_pids+=($!)
  for address in 127.0.0.1 127.0.0.2 127.0.0.3; do
    for _ in $(seq 100); do
      (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null && break
      sleep 0.1
    done
  done
  if ! kill -0 "${local_server_pids[0]}" 2>/dev/null; then
    echo "nginx did not start; see $work/nginx/error.log" >&2
    return 1
  fi
}

stop_local_servers() {
  local pid
  for pid in "${local_server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${local_server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  local_server_pids=()
}
