#!/usr/bin/env bash
# What the README's demo section tells a new user to do, against the demo rack that ./run.sh starts:
# the access codes it names are the ones the demo's Access.cfg gives, and its simulator commands,
# sent through the demo folder's command pipe, reach the simulated modules (a module that was
# logged on logs on again after "restart"). The build and the program are stand-ins; the rack is
# the real simulator.
#   demo_commands_test.sh RUN.SH README.md HVSIM
set -euo pipefail
script="$1" readme="$2" hvsim="$3"
work="$(mktemp -d)"
clone="$work/clone"
# Every loop of the test ends when the stop mark appears or the folder is gone, so that nothing is
# left holding the test's output.
going() { [ -d "$work" ] && [ ! -e "$work/stop" ]; }
cleanup() {
  touch "$work/stop"
  [ -n "${run:-}" ] && { kill "$run" 2>/dev/null || true; wait "$run" 2>/dev/null || true; }
  [ -n "${peer:-}" ] && { kill "$peer" 2>/dev/null || true; wait "$peer" 2>/dev/null || true; }
  sleep 0.3  # the loops see the stop mark
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- demo output:"; cat "$work/out" 2>/dev/null || true; exit 1; }
# Waits up to 20 s for a condition (the processes start and answer in their own time).
until_true() { for _ in $(seq 200); do eval "$1" && return 0; sleep 0.1; done; return 1; }

mkdir -p "$clone/scripts" "$work/tools"
cp "$script" "$clone/run.sh"
mkdir -p "$clone/sim" && cp "$(dirname "$script")/sim/demo_modules.txt" "$clone/sim/"
printf '#!/bin/sh\nexit 0\n' > "$clone/scripts/deps.sh"
# The program's stand-in: notes the bus it was given and stays until the test is done.
cat > "$work/program" <<STUB
#!/bin/sh
echo "\$HEVORAN_CANAPI" > "$work/canapi"
while [ -d "$work" ] && [ ! -e "$work/stop" ]; do sleep 0.1; done
STUB
cat > "$work/tools/cmake" <<STUB
#!/bin/sh
case " \$* " in
  *" --build "*) mkdir -p build/bin; cp "$work/program" build/bin/hevoran; ln -sf "$hvsim" build/bin/hvsim ;;
esac
STUB
chmod +x "$clone/scripts/deps.sh" "$work/tools/cmake" "$work/program"

(cd "$clone" && DISPLAY=:99 PATH="$work/tools:$PATH" exec bash ./run.sh) > "$work/out" 2>&1 &
run=$!
until_true '[ -s "$work/canapi" ]' || fail "the demo did not start the program"
settings="$clone/build/demo-config/tavr Morandik GmbH/Hevoran"

# --- The access codes: every code the README names is in Access.cfg under its key, and the file
# gives no code the README leaves out.
named="$(sed -n 's/^| `\([A-Za-z]*\)` | `\([^`]*\)` |.*/\1\t\2/p' "$readme" | sort)"
[ "$(printf '%s\n' "$named" | wc -l)" -ge 10 ] || fail "the README names no table of access codes: '$named'"
[ -f "$settings/Access.cfg" ] || fail "the demo wrote no Access.cfg"
given="$(sort "$settings/Access.cfg")"
[ "$named" = "$given" ] || fail "README codes:
$named
Access.cfg:
$given"
if grep -q -e wiq5tromd -e Pyrnod -e Kolvamutres -e KQWN -e bravoqen -e Zelburin -e ebun -e DuLo "$readme"; then
  fail "the README names a built-in access code"
fi

# --- The simulator's commands. A peer on the demo's bus answers module 41's log-on, so that the
# restart shows: the module logs on again.
pipe="$clone/build/demo-config/hvsim-commands"
[ -p "$pipe" ] || fail "no command pipe $pipe"
commands="$(grep -o 'echo "[^"]*" > build/demo-config/hvsim-commands' "$readme" || true)"
printf '%s\n' "$commands" | grep -q '"restart 41"' || fail "the README shows no module restart: '$commands'"
# A write to a pipe that nobody reads would wait for ever: each write has 5 s.
tell() { timeout 5 sh -c 'echo "$1" > "$2"' _ "$1" "$pipe"; }
state41() { tell list; sleep 0.2; grep '^module 41:' "$work/out" | tail -1; }
(echo "send 348 D8 01"; while going; do sleep 0.2; done) |
  HEVORAN_CANAPI="$(cat "$work/canapi")" "$hvsim" --hw 16 > /dev/null 2>&1 &
peer=$!
until_true 'state41 | grep -q "logged on"' || fail "module 41 was not logged on by the peer"
# The README's commands, as a user types them in the clone's folder.
(cd "$clone" && while IFS= read -r line; do timeout 5 bash -c "$line"; done <<< "$commands") ||
  fail "the README's commands did not reach the pipe"
until_true 'state41 | grep -q "logging on"' || fail "\"restart 41\" did not restart module 41"
# The pipe stays open for the next command after each writer has gone.
tell "silent 41 on"
until_true 'state41 | grep -q "silent"' || fail "a second command did not reach the simulator"
echo "demo commands: ok"
