#!/usr/bin/env bash
# Prepares, once, what the test VM boots: Debian's kernel and an initrd of
# busybox with the CAN, 9p and overlay modules and tests/vm/init as /init.
#
#   tests/vm/prepare.sh [CACHE_DIR]
#
# CACHE_DIR defaults to $ZARVO_VM_CACHE, else build/vm in the source tree.
# Installs what is missing with apt-get (qemu, busybox-static, can-utils...).
# A second run reuses the cache: the kernel package is downloaded only when
# CACHE_DIR holds none, and the initrd is rebuilt only when this script,
# tests/vm/init or the module list changed.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_root="$(cd "$here/../.." && pwd)"
cache="${1:-${ZARVO_VM_CACHE:-$source_root/build/vm}}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

say() { echo "vm prepare: $*" >&2; }
die() { say "$*"; exit 1; }

# Modules the guest loads, dependencies first (resolved below with depmod).
modules=(
    virtio_pci 9pnet_virtio 9p overlay virtio_rng
    can can-raw can-bcm can-gw can-isotp can-dev
    vcan slcan sja1000 kvaser_pci
)

# --- host packages ----------------------------------------------------------
apt_updated=0
apt_update() {
    if [ "$apt_updated" = 0 ]; then
        apt-get -o DPkg::Lock::Timeout=600 update -qq >>"$cache/apt.log" 2>&1 || true
        apt_updated=1
    fi
}
need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    [ "$(id -u)" = 0 ] || die "missing packages ${missing[*]} (run as root to install them)"
    say "installing ${missing[*]} (log: $cache/apt.log)"
    export DEBIAN_FRONTEND=noninteractive
    local apt=(apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends)
    # A fresh machine may have no package lists yet: update once and retry.
    if ! "${apt[@]}" "${missing[@]}" >"$cache/apt.log" 2>&1; then
        apt_update
        "${apt[@]}" "${missing[@]}" >>"$cache/apt.log" 2>&1 || { tail -n 30 "$cache/apt.log" >&2; die "cannot install ${missing[*]}"; }
    fi
}
need_packages qemu-system-x86 busybox-static can-utils iproute2 cpio kmod python3

# --- kernel -----------------------------------------------------------------
exec 9>"$cache/.lock"
flock 9

kdeb="$(ls "$cache"/linux-image-6.*-amd64_*.deb 2>/dev/null | sort -V | tail -n 1 || true)"
if [ -z "$kdeb" ]; then
    say "downloading Debian's kernel package"
    dl="$cache/download"
    rm -rf "$dl"; mkdir -p "$dl"
    # apt's sandbox user may not write into the cache; download as root then.
    chmod 0777 "$dl"
    download() {
        # A fresh machine may have no package lists yet: update once and retry.
        (cd "$dl" && apt-get download "$1" >&2 2>/dev/null) \
            || { apt_update; (cd "$dl" && apt-get download "$1" >&2); } \
            || die "apt-get download $1 failed"
    }
    download linux-image-amd64
    # The meta package depends on the versioned image package: take its name.
    image="$(dpkg-deb -f "$dl"/linux-image-amd64_*.deb Depends | tr ',' '\n' \
             | sed -n 's/^ *\(linux-image-[0-9][^ ]*-amd64\).*/\1/p' | head -n 1)"
    [ -n "$image" ] || die "cannot tell the kernel image package from linux-image-amd64"
    download "$image"
    mv "$dl"/"$image"_*.deb "$cache"/
    rm -rf "$dl"
    kdeb="$(ls "$cache"/linux-image-6.*-amd64_*.deb | sort -V | tail -n 1)"
fi

# --- initrd -----------------------------------------------------------------
recipe="$( { cat "${BASH_SOURCE[0]}" "$here/init"; basename "$kdeb"; echo "${modules[*]}"; \
             sha256sum /bin/busybox; } | sha256sum | cut -c1-16)"
if [ -f "$cache/ready" ] && [ "$(cat "$cache/ready")" = "$recipe" ] \
   && [ -s "$cache/vmlinuz" ] && [ -s "$cache/initrd.img" ]; then
    exit 0
fi

say "building the initrd from $(basename "$kdeb")"
work="$cache/work"
rm -rf "$work"; mkdir -p "$work/kernel" "$work/initrd"
dpkg-deb -x "$kdeb" "$work/kernel"
kver="$(ls "$work/kernel/boot" | sed -n 's/^vmlinuz-//p' | head -n 1)"
[ -n "$kver" ] || die "no vmlinuz in $(basename "$kdeb")"
mdir=lib
[ -d "$work/kernel/lib/modules/$kver" ] || mdir=usr/lib
[ -d "$work/kernel/$mdir/modules/$kver" ] || die "no modules for $kver in $(basename "$kdeb")"
if [ "$mdir" = usr/lib ]; then
    # depmod -b looks under lib/modules.
    mkdir -p "$work/kernel/lib"; ln -s ../usr/lib/modules "$work/kernel/lib/modules"
fi
depmod -b "$work/kernel" "$kver"

ird="$work/initrd"
mkdir -p "$ird"/{bin,dev,proc,sys,run,host,job,out,newroot,modules}
cp /bin/busybox "$ird/bin/busybox"
ln -s busybox "$ird/bin/sh"
cp "$here/init" "$ird/init"
chmod 0755 "$ird/init"

# Resolve the load order; each module once, dependencies first.
: >"$ird/modules/order"
declare -A seen=()
for m in "${modules[@]}"; do
    lines="$(modprobe -d "$work/kernel" -S "$kver" --show-depends "$m")" \
        || die "module $m not found in $kver"
    while read -r verb path _; do
        [ "$verb" = insmod ] || continue
        name="$(basename "$path")"
        case "$name" in
            *.ko.xz)  out="${name%.xz}";  xz -dc "$path" >"$ird/modules/$out" ;;
            *.ko.zst) out="${name%.zst}"; zstd -qdc "$path" >"$ird/modules/$out" ;;
            *.ko.gz)  out="${name%.gz}";  gzip -dc "$path" >"$ird/modules/$out" ;;
            *.ko)     out="$name"; cp "$path" "$ird/modules/$out" ;;
            *) die "unexpected module file $path" ;;
        esac
        if [ -z "${seen[$out]:-}" ]; then
            seen[$out]=1
            echo "$out" >>"$ird/modules/order"
        fi
    done <<<"$lines"
done

(cd "$ird" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -1) >"$cache/initrd.img.new"
cp "$work/kernel/boot/vmlinuz-$kver" "$cache/vmlinuz.new"
# Under software emulation the kernel's own decompression costs seconds of
# every boot: keep the uncompressed kernel too, which qemu starts directly
# (PVH entry) when it carries that entry's ELF note.
rm -f "$cache/vmlinux"
python3 - "$cache/vmlinuz.new" "$cache/vmlinux.new" <<'PY' || rm -f "$cache/vmlinux.new"
import lzma, struct, sys
image = open(sys.argv[1], "rb").read()
start = image.find(b"\xfd7zXZ\x00")
if start < 0:
    sys.exit(1)
elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(image[start:])
if elf[:4] != b"\x7fELF" or elf[4] != 2:
    sys.exit(1)
phoff, = struct.unpack_from("<Q", elf, 0x20)
phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
pvh = False
for i in range(phnum):
    p_type, _, p_offset, _, _, p_filesz = struct.unpack_from("<IIQQQQ", elf, phoff + i * phentsize)
    if p_type != 4:  # PT_NOTE
        continue
    at, end = p_offset, p_offset + p_filesz
    while at + 12 <= end:
        namesz, descsz, ntype = struct.unpack_from("<III", elf, at)
        name = elf[at + 12:at + 12 + namesz].rstrip(b"\0")
        if name == b"Xen" and ntype == 18:  # XEN_ELFNOTE_PHYS32_ENTRY
            pvh = True
        at += 12 + (namesz + 3) // 4 * 4 + (descsz + 3) // 4 * 4
if not pvh:
    sys.exit(1)
open(sys.argv[2], "wb").write(elf)
PY
mv "$cache/initrd.img.new" "$cache/initrd.img"
mv "$cache/vmlinuz.new" "$cache/vmlinuz"
[ -f "$cache/vmlinux.new" ] && mv "$cache/vmlinux.new" "$cache/vmlinux"
echo "$kver" >"$cache/kernel-version"
rm -rf "$work"
echo "$recipe" >"$cache/ready"
say "ready: kernel $kver, initrd of $(stat -c %s "$cache/initrd.img") bytes"
