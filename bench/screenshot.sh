#!/usr/bin/env bash
# The README's pictures, made from the demo rack of ./run.sh (the modules of sim/demo_modules.txt,
# so the pictures show the demo as it is) on a virtual X server: the program starts, a click on a
# module of the map opens its control window, "G" sets one voltage on all channels, Ctrl+O switches
# them on (on the NIM windows "V" sets the voltage of channel A and "S" starts it); after a few
# seconds the screen is saved, cut to the windows at its top left corner.
#   bench/screenshot.sh map|16ch|iocard|8ch|krlp8|nimstd|nimhp|grid|all [build folder] [picture]
#   bench/screenshot.sh modules      prints the simulator's arguments for the demo rack, one a line
# map: the main window with the module map; 16ch: the 16-channel window of module 0 (1200 V of
# 3000 V, ramping); iocard: the I/O card window of the sequence card at address 32 (250 V); 8ch: the
# eight-channel window of the class-6 module at address 10 (250 V of 500 V); nimstd, nimhp: the NIM
# windows of the modules at addresses 24 and 25 (1500 V, ramping); grid: the channel grid of the
# 32-channel KRLP module at address 52 (1500 V of 3000 V, ramping); krlp8: the KRLP panel window of
# the class-31 module at address 45 (1200 V of 3000 V). The 16-channel KRLP panel window's picture
# comes from its benchmark (window16_bench --krlp --screenshot FILE).
# The program runs without arguments, as the operator starts it (its start-up wait included): the
# commissioning switch would show tools that the operator sees only after their access codes.
# Builds the program, the driver library and the simulator first, as ./run.sh does. Runs with a
# settings folder of its own (the operator's is never touched). Needs xvfb-run and python3 with
# libX11 and libXtst (xinput.py sends the input, xshot.py saves).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
usage="usage: $0 map|16ch|iocard|8ch|krlp8|nimstd|nimhp|grid|all|modules [build folder] [picture]"

# The demo rack as the simulator's arguments: each line of the module list that is neither empty
# nor a comment is one module description. The list is read as data; nothing of it is run.
demo_modules() {
  local list="$root/sim/demo_modules.txt" spec
  [ -f "$list" ] || { echo "$0: no module list $list" >&2; return 1; }
  while IFS= read -r spec || [ -n "$spec" ]; do
    spec="${spec%$'\r'}"
    case "$spec" in '' | '#'*) continue ;; esac
    printf '%s\n%s\n' --module "$spec"
  done < "$list"
}

window="${1:-}"
case "$window" in
  modules) demo_modules; exit 0 ;;
  map | 16ch | iocard | 8ch | krlp8 | nimstd | nimhp | grid | all) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
build="${2:-$root/build}"
modules=()
while IFS= read -r argument; do modules+=("$argument"); done < <(demo_modules)
[ ${#modules[@]} -gt 0 ] || { echo "$0: the demo rack has no module" >&2; exit 1; }

"$root/scripts/deps.sh"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target hevoran kovilink hvsim

# What is running for the picture being made, ended on every way out.
sim=""
settings_home=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  [ -n "$settings_home" ] && rm -rf "$settings_home"
  sim=""
  settings_home=""
}
trap cleanup EXIT

shoot() {  # window [picture]
  local window="$1" address="" keys volts clear click picture bus settings
  case "$window" in
    map) keys="sleep:1" ;;
    16ch) address=0; volts="1 2 0 0" ;;
    iocard) address=32; volts="2 5 0" ;;
    8ch) address=10; volts="2 5 0" ;;
    krlp8) address=45; volts="1 2 0 0" ;;
    nimstd) address=24; volts="1 5 0 0" ;;
    nimhp) address=25; volts="1 5 0 0" ;;
    grid) address=52; volts="1 5 0 0" ;;
  esac
  if [ -n "$address" ]; then
    clear="BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"
    # The map draws address A in column A % 8 and row A / 8, 70 and 30 pixels apart.
    click="click:$(( 120 + 70 * (address % 8) )),$(( 70 + 30 * (address / 8) ))"
    case "$window" in
      nim*) keys="$click sleep:2 v sleep:1 $clear $volts Return sleep:1 s sleep:6" ;;
      *) keys="$click sleep:2 g sleep:1 $clear $volts Return sleep:1 ctrl:o sleep:6" ;;
    esac
  fi
  picture="${2:-$root/docs/$([ "$window" = map ] && echo module-map || echo "window-$window").png}"

  settings_home="$(mktemp -d)"
  settings="$settings_home/tavr Morandik GmbH/Hevoran"
  mkdir -p "$settings"
  # The demo's can.cfg (crate monitoring unit on).
  printf '3\n0\n0\n125\n0\n1\n0\n0\n0\n' > "$settings/can.cfg"
  bus="$window-shot-$$"
  "$build/bin/hvsim" --bus "$bus" "${modules[@]}" </dev/null >/dev/null 2>&1 &
  sim=$!
  XDG_CONFIG_HOME="$settings_home" HEVORAN_CANAPI="16=virtual:$bus" \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
      program="$1" bench="$2" picture="$3"; shift 3
      "$program" & pid=$!
      sleep 13
      python3 "$bench/window16/xinput.py" "$@"
      python3 "$bench/xshot.py" "$picture"
      kill $pid; wait $pid || true' shot "$build/bin/hevoran" "$here" "$picture" $keys
  cleanup
  echo "saved $picture"
}

if [ "$window" = all ]; then
  for w in map 16ch iocard 8ch krlp8 nimstd nimhp grid; do shoot "$w"; done
else
  shoot "$window" "${3:-}"
fi
