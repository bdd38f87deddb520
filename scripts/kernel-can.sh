#!/usr/bin/env bash
# SocketCAN on a real Linux kernel: boots Debian's kernel under QEMU with an initramfs made of the
# build's own programs and libraries, busybox, iproute2 and can-utils, brings up vcan0 and vcan1
# in it and runs the tests of bin/kernel_can_tests there. What they print on the serial console
# lands in BUILD/kernel-can/console.log.
#
#   scripts/kernel-can.sh boot BUILD [--kvm]   make the initramfs, boot, run; fails when the run
#                                                did not finish, no test ran or a test did not pass
#   scripts/kernel-can.sh result BUILD SUITE     passes when every test of SUITE passed in the last
#                                                run (and at least one ran); prints its lines
#
# The unpacked kernel is kept in BUILD/kernel-can/kernel, so later runs do not download it again.
# TCG (software emulation) is the default; --kvm (or HEVORAN_KERNELCAN_KVM=1) asks for KVM.
# HEVORAN_KERNELCAN_FILTER=PATTERN runs only the tests a --gtest_filter pattern names.
# HEVORAN_KERNELCAN_RUN=DIR keeps the run's initramfs and console.log in DIR instead of
# BUILD/kernel-can (for runs beside the one the other KernelCan tests read).
# HEVORAN_KERNELCAN_PLANT=1 adds a test that fails to the tests in the VM (the check that a
# failure in there fails the boot).
set -euo pipefail

mode=${1:-}; build=${2:-}
if [ -z "$mode" ] || [ -z "$build" ]; then
  echo "usage: $0 boot BUILD [--kvm] | result BUILD SUITE" >&2; exit 2
fi
build=$(cd "$build" && pwd)
work=$build/kernel-can
run=${HEVORAN_KERNELCAN_RUN:-$work}
mkdir -p "$run"
run=$(cd "$run" && pwd)
log=$run/console.log
done_mark='KERNELCAN-DONE'

if [ "$mode" = result ]; then
  suite=${3:?suite name}
  if [ ! -f "$log" ]; then echo "no run: $log is missing (KernelCan.Boot did not run)" >&2; exit 1; fi
  # The suite's part of the console: from each of its tests' start to its end.
  awk -v s="$suite." 'index($0, "[ RUN      ] " s) == 1 {on = 1}
                      on {print}
                      on && (index($0, "[       OK ] " s) == 1 || index($0, "[  FAILED  ] " s) == 1) {on = 0}' "$log"
  if ! grep -q "^$done_mark" "$log"; then echo "the run in the VM did not finish" >&2; exit 1; fi
  if grep -qE "^\[  FAILED  \] $suite\." "$log"; then exit 1; fi
  ran=$(grep -cE "^\[ RUN +\] $suite\." "$log" || true)
  passed=$(grep -cE "^\[ +OK \] $suite\." "$log" || true)
  if [ "$ran" -eq 0 ] || [ "$ran" -ne "$passed" ]; then
    echo "$suite: $passed of $ran tests passed" >&2; exit 1
  fi
  exit 0
fi
[ "$mode" = boot ] || { echo "unknown mode $mode" >&2; exit 2; }
kvm=${HEVORAN_KERNELCAN_KVM:-0}
[ "${3:-}" = --kvm ] && kvm=1

for tool in qemu-system-x86_64 cpio busybox candump cansend; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps.sh" >&2; exit 1; }
done
[ -x "$build/bin/kernel_can_tests" ] || { echo "$build/bin/kernel_can_tests is not built" >&2; exit 1; }

# The kernel and the CAN modules, downloaded and unpacked once.
kdir=$work/kernel
modules=(can can-raw can-dev vcan)
# One download at a time when runs start side by side.
mkdir -p "$work"
exec 9>"$work/kernel.lock"
flock 9
if [ ! -f "$kdir/vmlinuz" ]; then
  kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'; }
  pkg=$(kernel_package)
  if [ -z "$pkg" ]; then
    sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq >/dev/null 2>&1 || true
    pkg=$(kernel_package)
  fi
  [ -n "$pkg" ] || { echo "no kernel package behind linux-image-amd64 (apt-get update?)" >&2; exit 1; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get download "$pkg" >/dev/null 2>&1) || { echo "apt-get download $pkg failed" >&2; exit 1; }
  dpkg -x "$tmp"/*.deb "$tmp/x"
  mkdir -p "$kdir.new"
  cp "$tmp"/x/boot/vmlinuz-* "$kdir.new/vmlinuz"
  for m in "${modules[@]}"; do
    f=$(find "$tmp/x/lib/modules" -name "$m.ko*" | head -1)
    [ -n "$f" ] || { echo "$pkg has no $m module" >&2; exit 1; }
    case "$f" in
      *.ko.xz) xz -dc "$f" > "$kdir.new/$m.ko" ;;
      *.ko.zst) zstd -qdc "$f" > "$kdir.new/$m.ko" ;;
      *) cp "$f" "$kdir.new/$m.ko" ;;
    esac
  done
  echo "$pkg" > "$kdir.new/package"
  rm -rf "$kdir" && mv "$kdir.new" "$kdir"
  rm -rf "$tmp"; trap - EXIT
fi
flock -u 9

# The initramfs: busybox, the modules, ip, candump and cansend, the build's programs, and every
# shared library they need at the path the loader looks for it.
root=$run/root
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,proc,sys,dev,tmp,modules,hv,tools}
cp "$(command -v busybox)" "$root/bin/busybox"
for m in "${modules[@]}"; do cp "$kdir/$m.ko" "$root/modules/"; done
# iproute2 reads its own program name: the copy keeps the name ip.
ipbin=$(command -v ip)
cp "$ipbin" "$root/tools/ip"
cp "$(command -v candump)" "$(command -v cansend)" "$root/tools/"
# Without their debug information: a smaller initramfs boots faster under emulation.
for f in kernel_can_tests hvsim libkovilink.so; do
  objcopy --strip-debug "$build/bin/$f" "$root/hv/$f" 2>/dev/null || cp "$build/bin/$f" "$root/hv/"
done
copy_libs() {
  ldd "$1" 2>/dev/null | awk '/=> \// {print $3} /^\t\/lib/ {print $1}' | while read -r lib; do
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
for f in "$root"/hv/* "$root"/tools/*; do copy_libs "$f"; done
cat > "$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
rm -f /bin/ip  # iproute2's ip in /tools
export PATH=/tools:/hv:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
for m in can can-raw can-dev vcan; do insmod /modules/$m.ko || echo "insmod $m failed"; done
/tools/ip link set lo up
for i in vcan0 vcan1; do /tools/ip link add dev $i type vcan && /tools/ip link set $i up; done
/tools/ip -brief link
filter=$(sed -n 's/.*kernelcan.filter=\([^ ]*\).*/\1/p' /proc/cmdline)
plant=$(sed -n 's/.*kernelcan.plant=\([^ ]*\).*/\1/p' /proc/cmdline)
[ -n "$plant" ] && export HEVORAN_KERNELCAN_PLANT=$plant
mkdir -p /tmp/run /tmp/config && chmod 700 /tmp/run
export XDG_RUNTIME_DIR=/tmp/run XDG_CONFIG_HOME=/tmp/config HOME=/tmp
# Each test in a process of its own, as ctest runs them elsewhere.
cd /hv
rc=0
for t in $(./kernel_can_tests --gtest_list_tests --gtest_filter="${filter:-*}" | awk '/^[^ ]/ {s = $1} /^  / {print s $1}'); do
  ./kernel_can_tests --gtest_color=no --gtest_filter="$t" || rc=1
done
echo "KERNELCAN-DONE rc=$rc"
sync
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) > "$run/initrd.cpio"

accel=tcg; cpu=max
if [ "$kvm" = 1 ] && [ -w /dev/kvm ]; then accel=kvm; cpu=host; fi
echo "booting $(cat "$kdir/package") under $accel ($(du -m "$run/initrd.cpio" | cut -f1) MB initramfs)"
start=$(date +%s)
rm -f "$log"
timeout 270 qemu-system-x86_64 -machine q35,accel=$accel -cpu $cpu -smp 2 -m 1024 \
  -nographic -no-reboot -nic none \
  -kernel "$kdir/vmlinuz" -initrd "$run/initrd.cpio" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 ${HEVORAN_KERNELCAN_FILTER:+kernelcan.filter=$HEVORAN_KERNELCAN_FILTER} ${HEVORAN_KERNELCAN_PLANT:+kernelcan.plant=$HEVORAN_KERNELCAN_PLANT}" </dev/null > "$log" 2>&1 || true
tr -d '\r' < "$log" > "$log.tmp" && mv "$log.tmp" "$log"
echo "VM run: $(( $(date +%s) - start )) s"
grep -E "^KernelCan benchmark|^\[  (PASSED|FAILED)  \]|tests? ran|$done_mark" "$log" || true
grep -q "^$done_mark" "$log" || { tail -40 "$log"; echo "the run in the VM did not finish" >&2; exit 1; }
# Every test that started must have passed: one that failed, crashed or was skipped fails the run.
names() { sed -n "s/^\[ *$1 *\] \([^ ]*\).*/\1/p" "$log" | sort -u; }
notPassed=$(comm -23 <(names RUN) <(names OK))
if [ -n "$notPassed" ] || [ -z "$(names RUN)" ] || ! grep -q "^$done_mark rc=0\$" "$log"; then
  [ -z "$(names RUN)" ] && echo "no test ran in the VM" >&2
  [ -n "$notPassed" ] && printf 'did not pass in the VM: %s\n' $notPassed >&2
  grep -q "^$done_mark rc=0\$" "$log" || echo "a test program in the VM ended with a failure" >&2
  exit 1
fi
