# A small real desktop for the window's checks, the demo and the screenshots: Xvfb with the
# openbox window manager, the xcompmgr compositor and a trayer system tray along the bottom edge
# (a panel: it takes TRAY_HEIGHT pixels off the work area, 32 unless set). Source it, then:
#   start_x_desktop [WIDTHxHEIGHT] [DPI]   exports DISPLAY; the desktop runs until stop_x_desktop
#   stop_x_desktop                         ends the processes start_x_desktop started
#   grab_screen FILE                       what the X server shows, as a PNG (import -window root)
#   wait_for_window NAME [SECONDS]         prints the X id of the first visible window named NAME
# Needs xvfb, openbox, xcompmgr, trayer, xdotool and imagemagick (scripts/install-deps).

TRAY_HEIGHT=${TRAY_HEIGHT:-32}
x_desktop_pids=()

start_x_desktop() {
  local size=${1:-1600x900} dpi=${2:-96} number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi "$dpi" -nolisten tcp 3>"$number_file" \
    >/dev/null 2>&1 &
  x_desktop_pids+=($!)
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  [ -s "$number_file" ] || { echo "Xvfb did not start" >&2; rm -f "$number_file"; return 1; }
  export DISPLAY=":$(head -n1 "$number_file")"
  rm -f "$number_file"
  openbox --sm-disable >/dev/null 2>&1 &
  x_desktop_pids+=($!)
  xcompmgr >/dev/null 2>&1 &
  x_desktop_pids+=($!)
  # The window manager first: the tray docks as a panel and reserves its strip of the screen.
  for ((i = 0; i < 300; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  # The tray is up once the window manager has taken its strip off the work area. A tray that
  # docks while the window manager is still starting can go unnoticed: it is started again.
  local height=${size#*x} try tray
  for ((try = 0; try < 4; try++)); do
    trayer --edge bottom --align right --widthtype pixel --width 96 --height "$TRAY_HEIGHT" \
      --heighttype pixel --SetDockType true --SetPartialStrut true --transparent false \
      --tint 0x203040 >/dev/null 2>&1 &
    tray=$!
    for ((i = 0; i < 80; i++)); do
      if [ "$(xprop -root _NET_WORKAREA 2>/dev/null | awk -F', ' '{ print $4 }')" = \
        "$((height - TRAY_HEIGHT))" ]; then
        x_desktop_pids+=("$tray")
        return 0
      fi
      sleep 0.1
    done
    kill "$tray" 2>/dev/null || true
    wait "$tray" 2>/dev/null || true
  done
  echo "the tray did not take its strip of the screen" >&2
  return 1
}

stop_x_desktop() {
  local pid
  for pid in "${x_desktop_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${x_desktop_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  x_desktop_pids=()
}

grab_screen() {
  import -window root "$1"
}

wait_for_window() {
  local name=$1 seconds=${2:-30} i id
  for ((i = 0; i < seconds * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
