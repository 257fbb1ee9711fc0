#!/usr/bin/env bash
# Sets up what a Debian 12 machine lacks, builds, and then:
#   ./zarvo.sh run             starts the window against the simulated device
#   ./zarvo.sh test [PART]     runs every test: the suite, the same suite under
#                              AddressSanitizer and UndefinedBehaviorSanitizer,
#                              and a short run of each fuzz target; PART picks
#                              one of them: suite, sanitize or fuzz
#   ./zarvo.sh bench           runs the benchmarks
#   ./zarvo.sh fuzz [SECONDS]  runs each fuzz target for SECONDS (default 120)
#   ./zarvo.sh soak [OPTIONS]  an hour of AutoRead ticks against a flooded bus
set -euo pipefail
cd "$(dirname "$0")"

action=${1:-}
case "$action" in
  run|test|bench|fuzz|soak) ;;
  *) echo "usage: $0 run | test [suite|sanitize|fuzz] | bench | fuzz [SECONDS] | soak [OPTIONS]" >&2; exit 2 ;;
esac
shift

part=all
if [ "$action" = test ]; then
  part=${1:-all}
  case "$part" in
    all|suite|sanitize|fuzz) ;;
    *) echo "usage: $0 test [suite|sanitize|fuzz]" >&2; exit 2 ;;
  esac
fi
fuzz_seconds=120
if [ "$action" = fuzz ]; then
  fuzz_seconds=${1:-120}
  if ! [[ "$fuzz_seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 fuzz [SECONDS]  (a whole number of seconds per target)" >&2
    exit 2
  fi
fi

packages=(build-essential cmake qt6-base-dev libgtest-dev libbenchmark-dev fonts-liberation)
# The fuzz targets need clang and its libFuzzer runtime.
if [ "$action" = fuzz ] || { [ "$action" = test ] && { [ "$part" = all ] || [ "$part" = fuzz ]; }; }; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root: run this script as root, or install sudo, or run" >&2
    echo "  apt-get install ${missing[*]}" >&2
    echo "as root yourself, then run this script again." >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)

# build DIR [CMAKE OPTIONS...]
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

run_suite() {
  build build
  (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")
}

# The same suite with every part instrumented; the first finding fails the
# test it occurs in (leaks included, at the end of each test program).
run_sanitized_suite() {
  echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  build build-sanitize -DZARVO_SANITIZE=ON
  (cd build-sanitize &&
    QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs")
}

run_fuzzers() {
  echo "== each fuzz target for $1 s"
  fuzz/run.sh "$1" build-fuzz
}

case "$action" in
  run)
    build build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      echo "No display found (DISPLAY is not set). Start the window from a desktop session," >&2
      echo "or under a virtual one: xvfb-run ./zarvo.sh run" >&2
      exit 1
    fi
    exec build/bin/ZarvoExample
    ;;
  test)
    case "$part" in
      suite) run_suite ;;
      sanitize) run_sanitized_suite ;;
      fuzz) run_fuzzers 10 ;;
      all)
        run_suite
        run_sanitized_suite
        run_fuzzers 10
        ;;
    esac
    ;;
  bench)
    build build
    exec build/bin/zarvo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
    ;;
  fuzz)
    run_fuzzers "$fuzz_seconds"
    ;;
  soak)
    build build
    exec build/bin/zarvo_soak "$@"
    ;;
esac
