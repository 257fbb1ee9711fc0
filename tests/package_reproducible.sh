#!/usr/bin/env bash
# The Debian package is reproducible: ./zarvo.sh package run in two clones
# of one commit, in two folders made at different times, gives the same
# bytes. A check for the developers (two Release builds: minutes):
#   tests/package_reproducible.sh [COMMIT]     (default HEAD)
# Prints the package's SHA-256 and exits 0 when both are the same; otherwise
# names the members that differ (diffoscope, when installed, says more).
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse "${1:-HEAD}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for copy in first second; do
  git clone -q "$PWD" "$scratch/$copy"
  git -C "$scratch/$copy" checkout -q "$commit"
  # The second clone's files a little younger: no time of the checkout may
  # reach the package.
  sleep 2
done
for copy in first second; do
  (cd "$scratch/$copy" && ./zarvo.sh package >"$scratch/$copy.log" 2>&1) ||
    { tail -20 "$scratch/$copy.log" >&2; echo "FAILED: the $copy package did not build" >&2; exit 1; }
done
first=$(ls "$scratch"/first/build-deb/package/*.deb)
second=$(ls "$scratch"/second/build-deb/package/*.deb)
if cmp -s "$first" "$second"; then
  echo "the same bytes: $(sha256sum "$first" | cut -d' ' -f1)  $(basename "$first")"
  exit 0
fi
echo "FAILED: the two packages of $commit differ" >&2
for deb in "$first" "$second"; do mkdir -p "$deb.x" && (cd "$deb.x" && ar x "$deb" && mkdir data && tar xf data.tar.* -C data); done
diff -r "$first.x/data" "$second.x/data" >&2 || true
command -v diffoscope >/dev/null && diffoscope "$first" "$second" >&2
exit 1
