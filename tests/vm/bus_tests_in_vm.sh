#!/usr/bin/env bash
# The part of run-bus-tests that runs inside the VM (one boot for all):
#   bus_tests_in_vm.sh OUT_DIR PROGRAM...
# Runs the selftest, then each GoogleTest PROGRAM, streaming their output and
# leaving in OUT_DIR, for each NAME (selftest, then the programs' base names):
# NAME.log (its output), NAME.status (its exit status) and, for programs,
# NAME.xml (GoogleTest's report). With ZARVO_BUS_PACKAGE (a .deb) set, last
# the package test (package_test.sh) as NAME "package". Each one is bounded
# by ZARVO_BUS_TEST_TIMEOUT seconds (default 600).
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"; shift
limit="${ZARVO_BUS_TEST_TIMEOUT:-600}"
export ZARVO_SLCAN_STANDIN="$here/slcan_standin.py"
# The ThreadSanitizer program fails at its first report.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"

run_one() { # run_one NAME COMMAND...
    local name="$1"; shift
    echo "=== $name"
    timeout -k 10 "$limit" "$@" 2>&1 | tee "$out/$name.log"
    local rc=${PIPESTATUS[0]}
    [ "$rc" = 124 ] && echo "=== $name: timed out after ${limit}s" | tee -a "$out/$name.log"
    echo "$rc" >"$out/$name.status"
}

run_one selftest bash "$here/selftest.sh"
for program in "$@"; do
    name="$(basename "$program")"
    run_one "$name" "$program" --gtest_color=no "--gtest_output=xml:$out/$name.xml"
done
if [ -n "${ZARVO_BUS_PACKAGE:-}" ]; then
    run_one package bash "$here/package_test.sh" "$ZARVO_BUS_PACKAGE"
fi
