#!/usr/bin/env bash
# The installer window on a real X server (Xvfb with openbox, xcompmgr and a trayer tray), driven
# with xdotool as a player would and judged from what the X server shows:
#  1. the licence opens over the window and its OK button can be seen (grabbed pixels);
#  2. the window keeps its X id when the licence opens (the web view does not make it anew), and
#     the licence answers the keyboard: Tab marks its OK button (the focus mark's gold in the
#     grabbed pixels), Space on it, Escape and Enter close it;
#  3. x to the tray, a right click on the tray icon, No: the program keeps running, the window
#     comes back and the tray icon goes;
#  4. a panel docked at the top while the window is open shrinks the work area below the window:
#     the window fits itself again, scaled down inside it, and takes its design size back when
#     the panel goes;
#  5. on a 1280x720 screen with the tray's panel (a work area of 1280x688, smaller than the
#     window) the window is scaled down, not cut off: it lies inside the work area, its four
#     corners and its big button are on screen (grabbed pixels), and the licence link, the
#     licence's OK button and the big button answer clicks at their scaled places;
#  6. the same small screen at scale 2 (Xft.dpi 192): the quit question and the folder picker
#     lie wholly inside the work area.
#   real_display.sh PROGRAM SOURCE_DIR
set -euo pipefail
# The program must reach the X server, whatever platform the calling environment chose.
unset QT_QPA_PLATFORM
program=$1
root=$2
source "$root/scripts/x-desktop.sh"

work=$(mktemp -d)
app=""
top_panel=""
cleanup() {
  if [ -n "$top_panel" ]; then
    kill "$top_panel" 2>/dev/null || true
    wait "$top_panel" 2>/dev/null || true
  fi
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  stop_x_desktop
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  local shot=${TMPDIR:-/tmp}/enqx-real-display-failed.png
  grab_screen "$shot" 2>/dev/null && echo "what the screen showed: $shot" >&2
  echo "--- program output" >&2
  tail -n 30 "$work/log" >&2
  exit 1
}
# The average colour of a rectangle of a grabbed picture: "R G B", each 0..255.
average() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -resize '1x1!' \
    -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
# How many pixels of a rectangle of a grabbed picture are the focus mark's light gold.
gold_pixels() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -fuzz 4% -fill white -opaque "rgb(255,226,168)" \
    -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}
# The X windows of the program that are viewable and at most `max` pixels wide.
small_windows() {
  local max=$1 w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -le "$max" ] && echo "$w"
  done
  return 0
}
wait_until() {
  local what=$1 i
  shift
  for ((i = 0; i < 150; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# The program's largest viewable window: the main window (its title follows the language).
main_window() {
  local w best="" area=0
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ $((WIDTH * HEIGHT)) -gt "$area" ] && { area=$((WIDTH * HEIGHT)); best=$w; }
  done
  [ "$area" -ge $((600 * 300)) ] && echo "$best"
}
wait_for_main_window() {
  local i w
  for ((i = 0; i < 600; i++)); do
    w=$(main_window)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
unmapped() { ! viewable "$1"; }
# The program's windows `width` pixels wide (the licence panel, the question box); the checks
# below run again on every try.
panel() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" = "$1" ] && echo "$w"
  done
  return 0
}
has_panel() { [ -n "$(panel "$1")" ]; }
# No viewable window of the program but the main window.
no_panel_but_window() { [ "$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -cvx "$window")" = 0 ]; }
no_panel() { [ -z "$(panel "$1")" ]; }

start_x_desktop 1600x900 || fail "the desktop did not start"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" "$program" >"$work/log" 2>&1 &
app=$!
window=$(wait_for_main_window) || fail "the window did not appear"
sleep 1
# Work started on other threads before the application object must not touch Qt: the first
# thread to make a Qt object becomes Qt's main thread.
! grep -q "not created in the main() thread" "$work/log" || fail "Qt took another thread as main"
eval "$(xdotool getwindowgeometry --shell "$window")"
wx=$X
wy=$Y

# 1 and 2: the licence link, then the panel's OK button from the grabbed screen.
xdotool mousemove $((wx + 885)) $((wy + 504)) click 1
panel_ok_x=$((wx + 326 + 275))
panel_ok_y=$((wy + 280 + 335))
shown=0
for ((i = 0; i < 60; i++)); do
  sleep 0.5
  grab_screen "$work/licence.png"
  read -r r g b <<<"$(average "$work/licence.png" $((panel_ok_x + 30)) $((panel_ok_y + 12)) 113 50)"
  # The button is a bright orange plate; the page behind it is dark blue.
  if [ "$r" -gt 150 ] && [ "$r" -gt $((b + 60)) ]; then
    shown=1
    break
  fi
done
[ "$shown" = 1 ] || fail "the licence's OK button cannot be seen (average colour $r $g $b)"
viewable "$window" || fail "the window was unmapped when the licence opened"
for w in $(xdotool search --onlyvisible --pid "$app"); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  [ "$WIDTH" = 1357 ] && [ "$w" != "$window" ] && fail "the window was made anew ($window -> $w)"
done
echo "ok: licence OK button seen (average colour $r $g $b), window X id $window kept"
# Started from a shell the program is quiet: the web engine, started for the licence, says nothing.
! grep -q "qt.webenginecontext\|GL Type\|Surface Type\|:ERROR:" "$work/log" ||
  fail "the web engine's start-up report reached the terminal"
echo "ok: the terminal stayed quiet while the licence's web engine started"
xdotool mousemove $((panel_ok_x + 86)) $((panel_ok_y + 37)) click 1
wait_until "the licence did not close" no_panel 704

# 2, the licence from the keyboard. The mouse rests on the skin, away from every control.
licence_by_click() {
  xdotool mousemove $((wx + 885)) $((wy + 504)) click 1
  wait_until "the licence link did not open the licence again" has_panel 704
  xdotool mousemove $((wx + 200)) $((wy + 650))
  sleep 0.5
}
licence_by_click
grab_screen "$work/unmarked.png"
unmarked=$(gold_pixels "$work/unmarked.png" $((panel_ok_x - 6)) $((panel_ok_y - 6)) 185 87)
xdotool key Tab
sleep 0.5
grab_screen "$work/marked.png"
marked=$(gold_pixels "$work/marked.png" $((panel_ok_x - 6)) $((panel_ok_y - 6)) 185 87)
[ "$marked" -gt $((unmarked + 100)) ] ||
  fail "Tab did not bring the focus mark to the licence's OK button ($unmarked -> $marked gold pixels)"
xdotool key space
wait_until "Space on the licence's marked OK button did not close it" no_panel 704
licence_by_click
xdotool key Escape
wait_until "Escape did not close the licence" no_panel 704
licence_by_click
xdotool key Return
wait_until "Enter did not close the licence" no_panel 704
echo "ok: the licence's OK button is marked by Tab; Space on it, Escape and Enter close the licence"

# 3: x to the tray, right click on the tray icon, No.
xdotool mousemove $((wx + 1331)) $((wy + 26)) click 1
wait_until "x did not hide the window" unmapped "$window"
wait_until "no tray icon appeared" test -n "$(small_windows 64)"
icon=$(small_windows 64 | head -n1)
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
box=""
for ((i = 0; i < 100; i++)); do
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" = 704 ] && [ "$HEIGHT" = 413 ] && box=$w
  done
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no quit question after a right click on the tray icon"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove $((X + 371 + 86)) $((Y + 335 + 37)) click 1
wait_until "the window did not come back after No" viewable "$window"
sleep 1
kill -0 "$app" 2>/dev/null || fail "the program ended after No"
[ -z "$(small_windows 64)" ] || fail "the tray icon stayed after No"
echo "ok: tray round trip (x, right click, No) keeps the program running"

# 4: the work area changes under the open window.
work_area() { xprop -root _NET_WORKAREA | awk -F' = ' '{ split($2, v, ", "); print v[1], v[2], v[3], v[4] }'; }
# The window lies inside the work area; `narrower` also asks it to be drawn below its design size.
inside_work_area() {
  local ax ay aw ah
  read -r ax ay aw ah <<<"$(work_area)"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$X" -ge "$ax" ] && [ "$Y" -ge "$ay" ] && [ $((X + WIDTH)) -le $((ax + aw)) ] &&
    [ $((Y + HEIGHT)) -le $((ay + ah)) ] && { [ "${1:-}" != narrower ] || [ "$WIDTH" -lt 1357 ]; }
}
design_size() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" = 1357 ] && [ "$HEIGHT" = 719 ]
}
trayer --edge top --align left --widthtype pixel --width 200 --height 200 --heighttype pixel \
  --SetDockType true --SetPartialStrut true --transparent false >/dev/null 2>&1 &
top_panel=$!
wait_until "the window did not fit the work area left by a panel docked at the top" \
  inside_work_area narrower
kill "$top_panel"
wait "$top_panel" 2>/dev/null || true
top_panel=""
wait_until "the window did not take its design size back when the panel went" design_size
inside_work_area || fail "the window left the work area when the panel went"
echo "ok: the window fits itself again when the work area changes"


# 5: a small screen. The window's design is 1357x719; the body's corners lie 24 pixels in (the
# top right one below the tray button).
kill "$app"
wait "$app" 2>/dev/null || true
app=""
stop_x_desktop
start_x_desktop 1280x720 || fail "the small desktop did not start"
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" "$program" >"$work/log" 2>&1 &
app=$!
window=$(wait_for_main_window) || fail "the window did not appear on the small screen"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
work_height=$((720 - TRAY_HEIGHT))
scale=$(awk -v h="$work_height" 'BEGIN { s = 1280 / 1357; if (h / 719 < s) s = h / 719; print s }')
# A point of the design in screen coordinates.
at() { awk -v s="$scale" -v x="$1" -v y="$2" -v wx="$wx" -v wy="$wy" \
  'BEGIN { printf "%d %d\n", wx + int(x * s + 0.5), wy + int(y * s + 0.5) }'; }
[ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] && [ $((wx + ww)) -le 1280 ] && [ $((wy + wh)) -le "$work_height" ] ||
  fail "the window (${ww}x$wh at $wx,$wy) does not fit the work area 1280x$work_height"
[ "$ww" -lt 1357 ] || fail "the window was not scaled down (${ww}x$wh)"
grab_screen "$work/small.png"
for corner in "24 24" "1336 50" "24 695" "1333 695"; do
  read -r x y <<<"$(at $corner)"
  read -r r g b <<<"$(average "$work/small.png" "$x" "$y" 2 2)"
  # The body is near black; the desktop behind the window is grey.
  [ "$r" -lt 60 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ] ||
    fail "the window's corner at design $corner (screen $x,$y) is not on screen ($r $g $b)"
done
read -r x y <<<"$(at 700 425)"
read -r r g b <<<"$(average "$work/small.png" "$x" "$y" 150 30)"
[ "$r" -gt 150 ] && [ "$r" -gt $((b + 60)) ] ||
  fail "the big button cannot be seen on the small screen ($r $g $b)"
# The licence link opens the panel, drawn as small as the window.
panel_width=$(awk -v s="$scale" 'BEGIN { print int(704 * s + 0.5) }')
xdotool mousemove $(at 885 504) click 1
wait_until "the licence link did not answer at its scaled place" has_panel "$panel_width"
sleep 2
xdotool mousemove $(at $((326 + 275 + 86)) $((280 + 335 + 37))) click 1
wait_until "the licence's OK button did not answer at its scaled place" no_panel "$panel_width"
# The big button asks about the mirrors this run cannot reach: its question box appears, drawn
# as small as the window.
xdotool mousemove $(at 780 442) click 1
wait_until "the big button did not answer at its scaled place" has_panel "$panel_width"
echo "ok: small screen: window ${ww}x$wh at $wx,$wy (scale $scale) fits, corners and big button shown, clicks land"

# 6: the same screen at scale 2: Qt counts the work area in half the pixels, and every dialog
# still lies wholly inside it.
kill "$app"
wait "$app" 2>/dev/null || true
app=""
stop_x_desktop
start_x_desktop 1280x720 192 || fail "the scale-2 desktop did not start"
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"
# A home of its own: the installation the small screen started is remembered, and its folder
# cannot be changed while it waits for Continue.
mkdir -p "$work/home-scale-2"
HOME="$work/home-scale-2" XDG_RUNTIME_DIR="$work/runtime" "$program" >"$work/log" 2>&1 &
app=$!
window=$(wait_for_main_window) || fail "the window did not appear on the scale-2 screen"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
wx=$X wy=$Y ww=$WIDTH
scale=$(awk -v w="$ww" 'BEGIN { print w / 1357 }')
read -r _ _ _ work_height <<<"$(work_area)"
# Every viewable window of the program other than the main window, inside the work area.
dialogs_inside() {
  local w found=0
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$w" = "$window" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -ge 200 ] || continue
    found=1
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] &&
      [ $((Y + HEIGHT)) -le "$work_height" ] || return 1
  done
  [ "$found" = 1 ]
}
dialog_size() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$w" = "$window" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -ge 200 ] && echo "${WIDTH}x$HEIGHT at $X,$Y"
  done
  return 0
}
xdotool windowactivate "$window" 2>/dev/null || true
xdotool key Escape
wait_until "the quit question at scale 2 does not lie inside the work area ($(dialog_size))" \
  dialogs_inside
question=$(dialog_size)
xdotool key Tab Tab space
wait_until "No did not close the quit question at scale 2" no_panel_but_window
xdotool mousemove $(at 879 548) click 1
sleep 0.5
xdotool mousemove $(at 1018 603) click 1
wait_until "the folder picker at scale 2 does not lie inside the work area ($(dialog_size))" \
  dialogs_inside
picker=$(dialog_size)
xdotool key Escape
echo "ok: scale 2 on 1280x720: the quit question ($question) and the folder picker ($picker) lie inside the work area"
