#!/bin/sh
# zarvo-bus-check's answers as its callers read them:
#   bus_check_test.sh PROGRAM
# a loopback is no CAN interface (1: no device), a network named twice is no
# value (2: refused), and --version names the program.
program=$1
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
"$program" HSCAN=lo >/dev/null 2>&1
status=$?
[ "$status" -eq 1 ] || fail "zarvo-bus-check HSCAN=lo: status $status, not the no-device status 1"
"$program" HSCAN=can0,HSCAN=can1 >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "zarvo-bus-check HSCAN=can0,HSCAN=can1: status $status, not the refusal 2"
case $("$program" --version) in
    "zarvo-bus-check "[0-9]*) ;;
    *) fail "zarvo-bus-check --version" ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "zarvo-bus-check: ok"
