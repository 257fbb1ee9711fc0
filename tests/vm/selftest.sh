#!/usr/bin/env bash
# Checks, inside the test VM, the buses the real-bus tests rely on:
#   tests/vm/run-in-vm tests/vm/selftest.sh
# vcan0 and vcan1 (separate buses, error frames), the emulated SJA1000 cards
# can0 and can1 (bit rate and fixed bit timing through netlink, frames from one
# to the other) and slcan on a pseudo-terminal with the stand-in adapter
# (quick bit rate as S-command, frames both ways, a full transmit queue).
# Every wait is for a condition, with a deadline of about a minute that only
# catches a hang (software emulation on a small loaded machine is slow).
# Prints one "ok - ..." or "not ok - ..." line per check (with the check's
# output below it when it failed, or always with SELFTEST_VERBOSE=1); exits
# non-zero if any check failed.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    # The cards as the VM started them: down.
    ip link set can0 down 2>/dev/null
    ip link set can1 down 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

passed=0
failed=0
check() { # check DESCRIPTION COMMAND... : the command's status is the result
    local what="$1"; shift
    if "$@" >"$tmp/check.out" 2>&1; then
        echo "ok - $what"; passed=$((passed + 1))
        [ -n "${SELFTEST_VERBOSE:-}" ] && sed 's/^/#   /' "$tmp/check.out"
    else
        echo "not ok - $what"; failed=$((failed + 1))
        sed 's/^/#   /' "$tmp/check.out" | tail -n 20
    fi
}

# dump_until FILE IFACES -- SEND...: candump (log format) on IFACES into FILE,
# repeating SEND until the first frame is seen (candump may not be bound yet
# when SEND first runs), then collecting for one more second.
dump_until() {
    local file="$1"; shift
    local ifaces=()
    while [ "$1" != -- ]; do ifaces+=("$1"); shift; done
    shift
    candump -L "${ifaces[@]}" >"$file" 2>&1 &
    local dump=$!
    local i
    for i in $(seq 1 300); do
        "$@" || { kill $dump; wait $dump 2>/dev/null; return 1; }
        sleep 0.2
        [ -s "$file" ] && break
    done
    sleep 1
    kill $dump; wait $dump 2>/dev/null
    echo "candump ${ifaces[*]}:"; cat "$file"
    [ -s "$file" ]
}

# --- vcan ---------------------------------------------------------------------

vcan_separate() {
    dump_until "$tmp/vcan" vcan0 vcan1 -- cansend vcan0 123#DEADBEEF || return 1
    grep -q ' vcan0 123#DEADBEEF$' "$tmp/vcan" && ! grep -q ' vcan1 ' "$tmp/vcan"
}
check "cansend vcan0 reaches candump vcan0 and not vcan1" vcan_separate

vcan_error_frame() {
    candump -e -n 1 -T 60000 vcan0,#FFFFFFFF >"$tmp/err" 2>&1 &
    local dump=$! i
    for i in $(seq 1 300); do
        cansend vcan0 20000040#0000000000000000 || return 1
        sleep 0.2
        kill -0 $dump 2>/dev/null || break
    done
    wait $dump
    cat "$tmp/err"
    grep -q '20000040' "$tmp/err" && grep -q 'ERRORFRAME' "$tmp/err" && grep -q 'bus-off' "$tmp/err"
}
check "an injected bus-off error frame shows in candump -e" vcan_error_frame

check "vcan refuses a bit rate" bash -c '! ip link set vcan0 type can bitrate 500000'

# --- SJA1000 cards (kvaser_pci) -----------------------------------------------

sja_bitrate() {
    ip link set can0 down
    ip link set can0 type can bitrate 500000 || return 1
    ip -details link show can0 | tee "$tmp/d"
    grep -q 'bitrate 500000 ' "$tmp/d" && grep -q 'clock 8000000' "$tmp/d"
}
check "can0 takes bitrate 500000 and reads it back" sja_bitrate

sja_fixed_timing() {
    ip link set can0 down
    # From another rate first, so that the read-back shows the new timing.
    ip link set can0 type can bitrate 125000 || return 1
    ip -details link show can0 | grep -Eq ' brp 4( |$)' || { echo "125000 did not give brp 4"; return 1; }
    ip link set can0 type can tq 125 prop-seg 6 phase-seg1 7 phase-seg2 2 sjw 1 || return 1
    ip -details link show can0 | tee "$tmp/d"
    grep -q 'tq 125 prop-seg 6 phase-seg1 7 phase-seg2 2 sjw 1' "$tmp/d" && grep -Eq ' brp 1( |$)' "$tmp/d"
}
check "can0 takes fixed timing tq 125 prop-seg 6 phase-seg1 7 phase-seg2 2 sjw 1 (brp 1)" sja_fixed_timing

check "can0 refuses timing outside the controller's range" \
    bash -c '! ip link set can0 type can tq 125 prop-seg 6 phase-seg1 7 phase-seg2 40 sjw 1'

sja_frames() {
    ip link set can0 down; ip link set can1 down
    ip link set can0 type can bitrate 500000 || return 1
    ip link set can1 type can bitrate 500000 || return 1
    ip link set can0 up && ip link set can1 up || return 1
    dump_until "$tmp/sja" can1 -- cansend can0 12345678#0102030405060708 || return 1
    grep -q ' can1 12345678#0102030405060708$' "$tmp/sja"
}
check "a frame sent on can0 arrives on can1" sja_frames

# --- slcan on a pseudo-terminal ---------------------------------------------------

rec="$tmp/slcan.rec"
python3 "$here/slcan_standin.py" --record "$rec" --tty-file "$tmp/tty" \
    --send-fifo "$tmp/fifo" --state-file "$tmp/state" >/dev/null &
standin=$!; pids+=($standin)
slcan_attach_ok() {
    local i
    for i in $(seq 1 600); do [ -s "$tmp/tty" ] && break; sleep 0.1; done
    [ -s "$tmp/tty" ] || { echo "stand-in did not start"; return 1; }
    slcand -F "$(cat "$tmp/tty")" slcan0 &
    pids+=($!)
    for i in $(seq 1 600); do ip link show slcan0 >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "no slcan0"; return 1
}
check "slcand attaches slcan0 to the stand-in's terminal" slcan_attach_ok

# wait_for FILE TEXT: up to 60 s for TEXT (printf escapes) to appear in FILE.
wait_for() {
    local i want
    want="$(printf "$2")"
    for i in $(seq 1 600); do
        grep -qF -- "$want" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "record:"; od -c "$1"
    return 1
}

slcan_bitrate() {
    ip link set slcan0 type can bitrate 500000 || return 1
    ip link set slcan0 up || return 1
    wait_for "$rec" 'O\r' || return 1
    # Close, speed, open: in that order, nothing else before.
    [ "$(head -c 7 "$rec" | od -An -c | tr -s ' ')" = " C \r S 6 \r O \r" ] || { od -c "$rec"; return 1; }
}
check "ip link set slcan0 type can bitrate 500000, up, sends C, S6, O to the adapter" slcan_bitrate

slcan_transmit() {
    cansend slcan0 7DF#020100 || return 1
    wait_for "$rec" 't7DF3020100\r'
}
check "a frame sent on slcan0 reaches the adapter as t7DF3020100" slcan_transmit

slcan_receive() {
    dump_until "$tmp/slrx" slcan0 -- sh -c "printf 't1232AABB\r' >'$tmp/fifo'" || return 1
    grep -q ' slcan0 123#AABB$' "$tmp/slrx"
}
check "a frame from the adapter arrives on slcan0" slcan_receive

check "slcan0 refuses a rate it has no S-command for" bash -c \
    'ip link set slcan0 down && ! ip link set slcan0 type can bitrate 12345; r=$?; ip link set slcan0 up; exit $r'

# standin_is STATE: up to 60 s for the stand-in to say it is reading or paused.
standin_is() {
    local i
    for i in $(seq 1 600); do
        [ "$(cat "$tmp/state" 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    echo "the stand-in is not $1"; return 1
}

slcan_full_queue() {
    kill -USR1 $standin
    standin_is paused || return 1
    # The adapter reads nothing: the terminal fills, the driver stops its
    # queue, the queue fills and a send fails with ENOBUFS.
    if cangen slcan0 -g 0 -n 30000 -L 8 -I 123 -D i >"$tmp/gen" 2>&1; then
        echo "cangen sent everything"; kill -USR2 $standin; return 1
    fi
    cat "$tmp/gen"
    kill -USR2 $standin
    grep -q 'No buffer space available' "$tmp/gen" || return 1
    # Once the adapter reads again, the queue drains and sends work.
    standin_is reading || return 1
    local i
    for i in $(seq 1 600); do
        cansend slcan0 321#00 2>/dev/null && break
        sleep 0.1
    done
    wait_for "$rec" 't3211'

}
check "an adapter that stops reading gives ENOBUFS, and sends work once it reads again" slcan_full_queue

echo "selftest: $passed passed, $failed failed"
[ "$failed" = 0 ]
