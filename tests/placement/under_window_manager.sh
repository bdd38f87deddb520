#!/usr/bin/env bash
# Runs a program on a virtual X server of its own (1280 x 1024) with openbox managing its windows:
#   under_window_manager.sh PROGRAM [arguments...]
set -euo pipefail
for tool in Xvfb openbox xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done
work="$(mktemp -d)"
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The server picks a free display and tells its number when it is ready.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 5>&-
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# openbox with its own (empty) settings, so that the user's do not count.
HOME="$work" XDG_CONFIG_HOME="$work" openbox >"$work/openbox.log" 2>&1 &
wm=$!
# The window manager is ready when it names itself on the root window.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
  { echo "openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }
# The windows need no session bus (the display is the program's own); without one, the D-Bus
# library's attempt to reach it leaves memory behind that LeakSanitizer reports.
DBUS_SESSION_BUS_ADDRESS="disabled:" QT_QPA_PLATFORM=xcb "$@"
