#!/usr/bin/env bash
# Sets up what a Debian 12 machine lacks, builds, and then:
#   ./zarvo.sh run     starts the window against the simulated device
#   ./zarvo.sh test    runs every test
#   ./zarvo.sh bench   runs the benchmarks
set -euo pipefail
cd "$(dirname "$0")"

action=${1:-}
case "$action" in
  run|test|bench) ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

packages=(build-essential cmake qt6-base-dev libgtest-dev libbenchmark-dev fonts-liberation)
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

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

case "$action" in
  run)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      echo "No display found (DISPLAY is not set). Start the window from a desktop session," >&2
      echo "or under a virtual one: xvfb-run ./zarvo.sh run" >&2
      exit 1
    fi
    exec build/bin/ZarvoExample
    ;;
  test)
    cd build
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
    ;;
  bench)
    exec build/bin/zarvo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}"
    ;;
esac
