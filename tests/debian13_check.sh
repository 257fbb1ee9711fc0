#!/usr/bin/env bash
# The README's two commands on a clean Debian 13 (trixie) root, for the
# developers to run before a release (not a part of ./zarvo.sh test: it
# downloads a whole system from the Debian mirror and builds everything
# once more, an hour and more). As root, on a machine that reaches
# deb.debian.org:
#   tests/debian13_check.sh [COMMIT]
# makes build-trixie/root with debootstrap (once; remove it for a fresh
# one), clones COMMIT (default HEAD) of this repository into a copy of that
# root, and runs there, in a mount namespace of its own:
#   ./zarvo.sh run         offscreen, for 30 s after the build: the window
#                          must still be open (the timeout ends it)
#   ./zarvo.sh test PART   for each PART of ZARVO_CHECK_PARTS (default:
#                          suite sanitize fuzz; bus needs the VM's kernel
#                          and qemu on the host and is left to the host)
# Each command's output is kept in build-trixie/logs/. Exits non-zero when
# a command fails. The root's processes run in a PID namespace of their
# own.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot)" >&2; exit 2; }
commit=$(git rev-parse "${1:-HEAD}")
parts=${ZARVO_CHECK_PARTS:-suite sanitize fuzz}
base=$PWD/build-trixie/root
work=$PWD/build-trixie/work
logs=$PWD/build-trixie/logs

if [ ! -x "$base/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
  rm -rf "$base"
  debootstrap --include=git,ca-certificates trixie "$base" http://deb.debian.org/debian
fi
# A clean root each time: a copy of the one debootstrap made.
rm -rf "$work" "$logs"
mkdir -p "$logs"
cp -a "$base" "$work"
cp /etc/resolv.conf "$work/etc/resolv.conf"
git clone -q "$PWD" "$work/root/zarvo"
git -C "$work/root/zarvo" checkout -q "$commit"

inside() {
  # At most ZARVO_CHECK_CORES cores (default 6): zarvo.sh builds with nproc jobs.
  taskset -c "0-$((${ZARVO_CHECK_CORES:-6} - 1))" unshare -m -p --fork -- bash -c '
    set -e
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
  ' inside "$work" "$@"
}

failed=0
echo "== Debian 13 root: $(cat "$work/etc/debian_version"), commit $commit"
# run: the window must still be open 30 s after the build (timeout's 124).
status=0
# zarvo.sh execs the window: once its process is the program, the build is
# done; the window must still be there 30 s later.
inside bash -c 'cd /root/zarvo || exit 1
  QT_QPA_PLATFORM=offscreen ./zarvo.sh run >/tmp/run.log 2>&1 &
  pid=$!
  while kill -0 $pid 2>/dev/null && [ "$(basename "$(readlink /proc/$pid/exe)")" != ZarvoExample ]; do sleep 5; done
  sleep 30
  status=1
  if [ "$(basename "$(readlink /proc/$pid/exe)")" = ZarvoExample ]; then status=0; kill $pid; fi
  wait $pid || true
  cat /tmp/run.log
  exit $status' >"$logs/run.log" 2>&1 || status=$?
echo "run: $( ((status == 0)) && echo "the window opened" || echo "FAILED (log: $logs/run.log)")"
((status == 0)) || failed=1
for part in $parts; do
  status=0
  inside bash -c "cd /root/zarvo && ./zarvo.sh test $part" >"$logs/$part.log" 2>&1 || status=$?
  echo "test $part: $(tail -1 "$logs/$part.log")  (log: $logs/$part.log)"
  ((status == 0)) || failed=1
done
exit $failed
