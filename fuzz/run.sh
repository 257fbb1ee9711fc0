#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a bounded
# time on a scratch copy of its corpus:
#   fuzz/run.sh <seconds-per-target> [build-dir]
# The build directory defaults to build-fuzz/ at the top of the repository.
# The corpus folders of the repository are only read. Exits non-zero when
# any target finds something (crash, sanitizer report, failed invariant,
# leak, time-out or memory limit), leaving the input that did it and the log
# under <build-dir>/fuzz-findings/<target>/.
# FUZZ_RUNS=<n> in the environment also ends each target after n executions.
# Needs clang and the libFuzzer runtime of that clang (Debian packages clang
# and libclang-rt-dev) besides what the normal build needs.
set -euo pipefail

usage() {
    echo "usage: $0 <seconds-per-target> [build-dir]" >&2
    exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
seconds=$1
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
if [ -n "${FUZZ_RUNS:-}" ] && ! [[ $FUZZ_RUNS =~ ^[1-9][0-9]*$ ]]; then
    echo "FUZZ_RUNS must be a whole number of executions" >&2
    exit 2
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is missing: install the Debian packages clang and libclang-rt-dev" >&2
    exit 1
fi

# The compiler is chosen when the build directory is first configured; one
# configured with another compiler cannot be switched.
compiler=(-DCMAKE_CXX_COMPILER=clang++)
if [ -f "$build/CMakeCache.txt" ]; then
    configured=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    case "$(basename "$configured")" in
        clang++*) compiler=() ;;
        *)
            echo "$build was configured with $configured, not clang++: use another build directory" >&2
            exit 1
            ;;
    esac
fi

export CC=clang CXX=clang++
cmake -S "$root" -B "$build" "${compiler[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZARVO_FUZZ=ON -DZARVO_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz

# Each target with the longest input worth trying: a text of up to 64
# characters (only 10 count), one record with its stamp and number, a click
# whose box texts may run to tens of thousands of characters, a ZARVO_BUS
# value of seven items and more, a datagram of a few link replies,
# enough error frames to overfill the error queue, an ELM327 adapter's
# output of a few dozen lines, and a J1708 bus's bytes of a hundred messages.
targets=(hex_text_to_int format_message_line set_3g_settings bus_setting netlink_reply error_frames elm_adapter_lines
    j1708_bus_bytes)
declare -A max_len=([hex_text_to_int]=64 [format_message_line]=76 [set_3g_settings]=70000 [bus_setting]=512
    [netlink_reply]=4096 [error_frames]=16384 [elm_adapter_lines]=2048 [j1708_bus_bytes]=2048)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Qt wants a private runtime folder; the offscreen platform is set by the target.
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# FUZZ_RUNS, when set, also ends each target after that many executions.
runs=()
[ -n "${FUZZ_RUNS:-}" ] && runs=(-runs="$FUZZ_RUNS")

status=0
for target in "${targets[@]}"; do
    corpus=$scratch/corpus/$target
    findings=$build/fuzz-findings/$target
    rm -rf "$findings"  # what an earlier run found
    mkdir -p "$corpus" "$findings"
    cp "$root/fuzz/corpus/$target/"* "$corpus/"
    log=$scratch/$target.log

    started=$(date +%s%N)
    set +e
    # -timeout: one input taking longer than 10 s is a finding (hang);
    # -rss_limit_mb: growing past 2 GiB is one too (leak or runaway).
    "$build/bin/fuzz/fuzz_$target" "$corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$target]}" \
        -print_final_stats=1 -artifact_prefix="$findings/" "${runs[@]}" >"$log" 2>&1
    result=$?
    set -e
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))

    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ "$result" -eq 0 ]; then
        printf '%s: %s executions in %d.%d s, no finding\n' "$target" "${executions:-?}" \
            $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100))
    else
        status=1
        echo "$target: FINDING (exit $result) after ${executions:-?} executions" >&2
        grep -E 'invariant failed|ERROR:|runtime error:|SUMMARY:|Test unit written' "$log" >&2 || tail -40 "$log" >&2
        echo "  full log: $findings/last.log" >&2
        cp "$log" "$findings/last.log"
    fi
done
exit $status
