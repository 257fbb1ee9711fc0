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

# The targets registered (add_fuzz_target, fuzz/CMakeLists.txt): the window's
# own and each device library's, with the longest input worth trying and the
# corpus folder of each.
registered=$build/fuzz/targets.tsv
targets=()
declare -A max_len=() corpus_of=()
while IFS=$'\t' read -r name length folder; do
    [ -n "$name" ] || continue
    targets+=("$name")
    max_len[$name]=$length
    corpus_of[$name]=$folder
done <"$registered"
if ((${#targets[@]} == 0)); then
    echo "$registered names no fuzz target" >&2
    exit 1
fi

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
    cp "${corpus_of[$target]}/"* "$corpus/"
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
