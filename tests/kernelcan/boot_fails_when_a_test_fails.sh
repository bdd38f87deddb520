#!/usr/bin/env bash
# KernelCan.Boot must fail when a test inside the VM fails. Boots once more, in a folder of its own
# (the other KernelCan tests read BUILD/kernel-can), with a test that fails beside one that passes,
# and expects the boot to fail for that test's sake: the run itself finished.
#   boot_fails_when_a_test_fails.sh SCRIPT BUILD
set -uo pipefail
script=$1; build=$2
run=$build/kernel-can-failing
out=$(HEVORAN_KERNELCAN_RUN="$run" HEVORAN_KERNELCAN_PLANT=1 \
      HEVORAN_KERNELCAN_FILTER='KernelCanSelfCheck.*:WireOrder.*' "$script" boot "$build" 2>&1)
rc=$?
echo "$out"
log=$run/console.log
fail() { echo "$*" >&2; exit 1; }
[ "$rc" -ne 0 ] || fail "the boot passed although a test in the VM failed"
grep -q '^KERNELCAN-DONE' "$log" || fail "the run in the VM did not finish, so its failure shows nothing"
grep -q '^\[  FAILED  \] KernelCanSelfCheck\.PlantedFailure' "$log" || fail "the failing test did not run"
grep -q '^\[       OK \] WireOrder\.' "$log" || fail "the passing test did not run"
grep -q 'did not pass in the VM: KernelCanSelfCheck.PlantedFailure' <<<"$out" || fail "the boot did not name the failing test"
echo "the boot failed for the failing test, as it must"
