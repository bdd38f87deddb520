#!/usr/bin/env bash
# Builds and runs every test.
#   ./test.sh             plain (Debug) build in build/
#   ./test.sh --release   Release build in build-release/
#   ./test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   ./test.sh --tsan      ThreadSanitizer build in build-tsan/: the tests labelled tsan (every test that runs
#                         threads: the driver library, the bus, the simulated modules, the firmware workers,
#                         the refresh thread, the logger, the program on a bus; and the self-check that
#                         planted races are reported), GUI tests offscreen
# The plain run also builds the fuzz targets with clang in build-fuzz/ when clang is installed and
# runs each once over its seeds (no fuzzing: scripts/fuzz.sh does that).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh

dir=build; args=(-DCMAKE_BUILD_TYPE=Debug); filter=()
case "${1:-}" in
  --release)  dir=build-release; args=(-DCMAKE_BUILD_TYPE=Release) ;;
  --sanitize) dir=build-asan; args=(-DCMAKE_BUILD_TYPE=Debug -DHEVORAN_SANITIZE=ON) ;;
  --tsan)     dir=build-tsan; args=(-DCMAKE_BUILD_TYPE=Debug -DHEVORAN_TSAN=ON -DHEVORAN_GUI=ON); filter=(-L tsan) ;;
  "") ;;
  *) echo "usage: $0 [--release|--sanitize|--tsan]" >&2; exit 2 ;;
esac
[ "${CI:-}" = "true" ] && args+=(-DHEVORAN_WERROR=ON)

cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir"
export QT_QPA_PLATFORM=offscreen
# The sanitizer runtime's reading of a dynamically loaded library's thread-local block (kovilink's,
# taken through __tls_get_addr) goes wrong when glibc's block happens to start 16 bytes into a page:
# it then takes a header that is not there for the block's bounds and the leak check at exit crashes
# ("Tracer caught signal 11"), depending only on where malloc put the block. Without that reading
# the leak check scans everything else as before; a pointer kept only in such a block would be
# reported, never hidden.
[ "$dir" = build-asan ] && export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Qt's own internals only (its locking is invisible to ThreadSanitizer); see the file.
[ "$dir" = build-tsan ] && export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan-qt.supp ignore_noninstrumented_modules=1 die_after_fork=0${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
# Tests run on a virtual bus of their own; nothing they do reaches a real interface.
export XDG_RUNTIME_DIR="$(mktemp -d /tmp/hevoran-test.XXXXXX)"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
# One failure is a failure: no test is run again. Tests that wait in real time hold their budgets
# on a loaded machine (their folders' CMakeLists say how).
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "${filter[@]}"

if [ -z "${1:-}" ] && command -v clang++ >/dev/null; then
  # The same configuration as scripts/fuzz.sh, so that both share build-fuzz/.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHEVORAN_FUZZ=ON >/dev/null
  cmake --build build-fuzz --target fuzz
  ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)" -L fuzz
fi
