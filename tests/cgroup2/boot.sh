#!/usr/bin/env bash
# Boots Debian's own kernel (linux-image-amd64) in QEMU with a pure cgroup v2 hierarchy and runs one
# script inside it, as root, as the guest's first process. The guest sees this machine's root
# filesystem read-only (virtio-9p) with fresh /tmp, /run and /dev/shm, and DIR read-write at
# /tmp/share. No KVM needed: TCG boots in a few seconds.
# Usage: boot.sh DIR SCRIPT [ARG...]  (SCRIPT: a file of this machine outside /tmp, or a path
# inside the guest such as /tmp/share/NAME for a script put in DIR)
# Exit status: the script's; 77 when this machine cannot boot the guest (no qemu or no kernel)
# or the guest could not see the script or its paths (in /tmp, /run or /dev/shm).
set -eu
[ $# -ge 2 ] || { echo "usage: boot.sh DIR SCRIPT [ARG...]" >&2; exit 2; }
dir=$(cd "$1" && pwd); script=$2; shift 2
# A script of this machine by its absolute path (the guest sees / read-only, but not /tmp).
[ -f "$script" ] && script=$(realpath "$script")
skip() { echo "boot.sh: cannot boot the cgroup v2 guest here: $1" >&2; exit 77; }
# The guest has /tmp, /run and /dev/shm of its own: what lies there on this machine it cannot see.
for p in "$script" "$@"; do
  [ -e "$p" ] || continue
  case $(realpath "$p") in
    /tmp/*|/run/*|/dev/shm/*) skip "$p is in /tmp, /run or /dev/shm, which the guest has fresh; build outside them" ;;
  esac
done
command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (apt-get install qemu-system-x86)"
[ -x /usr/bin/busybox ] || skip "no /usr/bin/busybox (apt-get install busybox-static)"
kernel=$(ls /boot/vmlinuz-*-amd64 2>/dev/null | sort -V | tail -1)
[ -n "$kernel" ] || skip "no /boot/vmlinuz-*-amd64 (apt-get install linux-image-amd64)"
[ -r "$kernel" ] || skip "$kernel is not readable"
version=${kernel#/boot/vmlinuz-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/bin" "$work/root/mods" "$work/root/mnt" "$work/root/proc" "$work/root/sys" "$work/root/dev"
cp /usr/bin/busybox "$work/root/bin/"
for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci netfs fscache 9pnet 9pnet_virtio 9p; do
  f=$(find "/lib/modules/$version/kernel" -name "$m.ko*" | head -1)
  [ -n "$f" ] && cp "$f" "$work/root/mods/$m.ko"
done
# The command and its arguments, quoted for the guest's shell.
printf -v run '%q ' "$script" "$@"
printf '%s\n' "$run" > "$dir/guest-command"
cp "$here/init" "$work/root/init"; chmod +x "$work/root/init"
(cd "$work/root" && find . | cpio -o -H newc 2>/dev/null | gzip) > "$work/initrd.gz"
rm -f "$dir/guest-status"
timeout 900 qemu-system-x86_64 -accel tcg -smp 2 -m 2048 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initrd.gz" -append "console=ttyS0 quiet panic=-1 rdinit=/init" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=passthrough,readonly=on,multidevs=remap \
  -virtfs local,path="$dir",mount_tag=share,security_model=passthrough </dev/null | tr -d '\r' | grep -av '^\[ *[0-9]' || true
[ -f "$dir/guest-status" ] || { echo "boot.sh: the guest left no status" >&2; exit 1; }
exit "$(cat "$dir/guest-status")"
