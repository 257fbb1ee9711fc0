#!/usr/bin/env bash
# Runs one command inside the test VM and exits with its exit status.
#
#   tests/vm/run.sh [--] COMMAND [ARGS...]
#
# The VM (qemu, software emulation) boots Debian's kernel with vcan, slcan and
# two emulated SJA1000 cards (kvaser_pci: can0 and can1 on one bus), mounts
# this machine's root over 9p under a writable overlay kept in memory, creates
# vcan0 and vcan1 (up), and runs COMMAND as root chrooted into it, in the same
# working directory. COMMAND's output (stdout and stderr together) is streamed
# to stdout; the kernel's console goes to a log shown only when the VM fails.
#
# Environment inside: PATH, HOME=/tmp, TERM=dumb, LANG=C.UTF-8, and passed
# through when set here: QT_QPA_PLATFORM, every ZARVO_* and GTEST_* variable,
# and the variables named in ZARVO_VM_ENV (space separated).
#
# Settings (environment):
#   ZARVO_VM_OUT      host directory mounted writable at the same path inside;
#                     the only place where files written in the VM survive it
#   ZARVO_VM_TIMEOUT  seconds for the whole run, boot included (default 1200)
#   ZARVO_VM_MEM      memory in MiB (default 1536)
#   ZARVO_VM_SMP      virtual processors (default 2)
#   ZARVO_VM_CACHE    kernel and initrd cache (default build/vm in the tree)
#
# Exit status: COMMAND's; 124 if the run timed out; 125 if the VM could not
# be prepared or started, or ended without reporting a status.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_root="$(cd "$here/../.." && pwd)"

[ "${1:-}" = -- ] && shift
if [ $# -eq 0 ]; then
    sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}" >&2
    exit 2
fi

say() { echo "vm: $*" >&2; }

cache="${ZARVO_VM_CACHE:-$source_root/build/vm}"
if ! "$here/prepare.sh" "$cache"; then
    say "preparing the VM failed"
    exit 125
fi
cache="$(cd "$cache" && pwd)"

timeout_s="${ZARVO_VM_TIMEOUT:-1200}"
mem="${ZARVO_VM_MEM:-1536}"
smp="${ZARVO_VM_SMP:-2}"

job="$(mktemp -d "$cache/job.XXXXXX")" || { say "cannot make a job directory"; exit 125; }
trap 'rm -rf "$job"' EXIT
chmod 0755 "$job"

# The job: same directory, a clean environment, then the command.
{
    echo 'for v in $(compgen -e); do unset "$v"; done'
    echo 'export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'
    echo 'export HOME=/tmp TERM=dumb LANG=C.UTF-8'
    names="$(compgen -e | grep -E '^(ZARVO_|GTEST_)' || true) QT_QPA_PLATFORM ${ZARVO_VM_ENV:-}"
    for n in $names; do
        case "$n" in ZARVO_VM_CACHE|ZARVO_VM_MEM|ZARVO_VM_SMP|ZARVO_VM_TIMEOUT) continue ;; esac
        [[ "$n" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || continue
        [ -n "${!n+set}" ] || continue
        printf 'export %s=%q\n' "$n" "${!n}"
    done
    printf 'cd -- %q || exit 125\n' "$PWD"
    printf 'exec'; printf ' %q' "$@"; echo
} >"$job/job.sh"

out_args=()
if [ -n "${ZARVO_VM_OUT:-}" ]; then
    mkdir -p "$ZARVO_VM_OUT" || { say "cannot make $ZARVO_VM_OUT"; exit 125; }
    out="$(cd "$ZARVO_VM_OUT" && pwd)"
    echo "$out" >"$job/out_path"
    out_args=(-virtfs "local,path=$out,mount_tag=out,security_model=none,multidevs=remap")
fi

accel=(-accel tcg,thread=multi)
[ "$smp" = 1 ] && accel=(-accel tcg)

kernel="$cache/vmlinuz"
[ -s "$cache/vmlinux" ] && kernel="$cache/vmlinux"

started=$(date +%s)
timeout -k 10 "$timeout_s" qemu-system-x86_64 \
    "${accel[@]}" -M pc -cpu max -m "$mem" -smp "$smp" \
    -nodefaults -no-user-config -display none -no-reboot \
    -kernel "$kernel" -initrd "$cache/initrd.img" \
    -append "console=ttyS0 quiet loglevel=0 panic=-1 random.trust_cpu=on" \
    -chardev "file,id=console,path=$job/console.log" -serial chardev:console \
    -chardev stdio,id=output,signal=off -serial chardev:output \
    -virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$job,mount_tag=job,security_model=none,multidevs=remap" \
    "${out_args[@]}" \
    -device virtio-rng-pci \
    -object can-bus,id=cb -device kvaser_pci,canbus=cb -device kvaser_pci,canbus=cb \
    </dev/null 2>"$job/qemu.log" &
vm=$!
# timeout runs qemu in a process group of its own: pass on an interrupt.
trap 'kill -TERM $vm 2>/dev/null; wait $vm; say "interrupted"; exit 130' INT TERM HUP
wait $vm
qemu_rc=$?
trap - INT TERM HUP

if [ -s "$job/status" ]; then
    rc="$(cat "$job/status")"
    [[ "$rc" =~ ^[0-9]+$ ]] || rc=125
    # The VM's own failures are told on its console.
    grep -a '^vm init: ' "$job/console.log" >&2
    exit "$rc"
fi
if [ "$qemu_rc" = 124 ] || [ "$qemu_rc" = 137 ]; then
    say "timed out after ${timeout_s}s (ZARVO_VM_TIMEOUT)"
    rc=124
else
    say "the VM ended without a status (qemu exit $qemu_rc after $(( $(date +%s) - started ))s)"
    rc=125
fi
if [ -s "$job/qemu.log" ]; then say "qemu said:"; tail -n 20 "$job/qemu.log" >&2; fi
if [ -s "$job/console.log" ]; then say "console:"; tail -n 40 "$job/console.log" >&2; fi
exit "$rc"
