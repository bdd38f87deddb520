#!/usr/bin/env bash
# The program against simulated modules on a virtual X server: a click on module 0 of the map opens
# its control window, "G" sets one voltage on all channels, Ctrl+O switches them on (on the NIM
# windows "V" sets the voltage of channel A and "S" starts it); after a few seconds the window is
# saved as a picture.
#   bench/screenshot.sh 16ch|iocard|8ch|krlp8|nimstd|nimhp|grid [build folder] [picture]
# 16ch: the 16-channel window (1200 V of 3000 V, ramping); iocard: the I/O card window (250 V of
# 500 V); 8ch: the eight-channel window of a voltage-and-current module (1500 V of 3000 V); nimstd:
# the standard NIM window (1500 V of 3000 V, ramping); nimhp: the high-precision NIM window (1500 V
# of 4000 V, ramping); grid: the channel grid of a 32-channel KRLP module (1500 V of 3000 V, ramping);
# krlp8: the KRLP panel window of a class-31 module (1200 V of 3000 V). The 16-channel KRLP panel
# window's picture comes from its benchmark (window16_bench --krlp --screenshot FILE).
# Needs xvfb-run, ImageMagick's import and convert, python3 with libXtst (xinput.py sends the input).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
window="${1:-}"
build="${2:-$here/../build}"
case "$window" in
  krlp8) modules=(class=31,addr=0,channels=8,vnom=3000,inom=3000 class=24,addr=9,channels=8,vnom=3000,inom=3000)
         volts="1 2 0 0"; screen=1280x900x24; crop=1115x664 ;;
  16ch) modules=(class=0,addr=0,channels=16,vnom=3000,inom=3000,ramp=1500 class=0,addr=9,channels=16,vnom=3000,inom=3000)
        volts="1 2 0 0"; screen=1024x900x24; crop=762x722 ;;
  iocard) modules=(class=5,addr=0,channels=8,vnom=500,inom=1000 class=4,addr=9,channels=8,vnom=500,inom=1000)
          volts="2 5 0"; screen=1280x900x24; crop=1056x640 ;;
  8ch) modules=(class=6,addr=0,channels=8,vnom=3000,inom=1000,ramp=500 class=6,addr=9,channels=8,vnom=3000,inom=1000)
       volts="1 5 0 0"; screen=1280x900x24; crop=902x522 ;;
  nimstd) modules=(class=10,addr=0,vnom=3000,inom=3000,ramp=100 class=13,addr=9,vnom=3000,inom=3000)
          volts="1 5 0 0"; screen=1024x900x24; crop=665x332 ;;
  nimhp) modules=(class=11,addr=0,vnom=4000,inom=500,ramp=100 class=12,addr=9,vnom=4000,inom=500)
         volts="1 5 0 0"; screen=1024x900x24; crop=665x332 ;;
  grid) modules=(class=70,addr=0,channels=32,vnom=3000,inom=3000,ramp=4 class=70,addr=9,channels=32,vnom=3000,inom=3000)
        volts="1 5 0 0"; screen=1280x900x24; crop=1064x775 ;;
  *) echo "usage: $0 16ch|iocard|8ch|krlp8|nimstd|nimhp|grid [build folder] [picture]" >&2; exit 2 ;;
esac
clear="BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"
case "$window" in
  nim*) keys="v sleep:1 $clear $volts Return sleep:1 s sleep:6" ;;
  *) keys="g sleep:1 $clear $volts Return sleep:1 ctrl:o sleep:6" ;;
esac
picture="${3:-$here/../docs/window-$window.png}"
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
settings="$XDG_CONFIG_HOME/tavr Morandik GmbH/Hevoran"
mkdir -p "$settings"
printf '3\n0\n0\n125\n0\n0\n0\n0\n0\n' > "$settings/can.cfg"
bus="$window-shot-$$"
args=()
for m in "${modules[@]}"; do args+=(--module "$m"); done
"$build/bin/hvsim" --bus "$bus" "${args[@]}" </dev/null >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT
shot="$(mktemp --suffix=.png)"
HEVORAN_CANAPI="16=virtual:$bus" xvfb-run -a -s "-screen 0 $screen" bash -c "
  '$build/bin/hevoran' wuf & pid=\$!
  sleep 10
  python3 '$here/window16/xinput.py' click:120,70 sleep:2 $keys
  import -window root '$shot'
  kill \$pid; wait \$pid || true"
# The control window opens at the top left corner (no saved position).
convert "$shot" -crop "$crop+0+0" +repage "$picture"
rm -f "$shot"
echo "saved $picture"
