#!/usr/bin/env bash
# Lets this x86-64 machine run 64-bit ARM programs, for the arm64 Debian system and the arm64
# build's helpers: Debian's qemu-user-static registered with the kernel's binfmt_misc. These
# machines run no systemd to do that, so it is done here: binfmt_misc mounted if it is not, and
# qemu-aarch64 registered from the package's own binfmt.d entry if it is not there yet. Its
# F flag makes the kernel open the emulator now, so it works inside chroots too. Idempotent;
# needs root.
#
#   use-qemu.sh
set -euo pipefail
me=use-qemu
[ $# -eq 0 ] || { echo "$me: usage: use-qemu.sh" >&2; exit 2; }
entry=/usr/lib/binfmt.d/qemu-aarch64.conf
misc=/proc/sys/fs/binfmt_misc

[ -f "$entry" ] || { echo "$me: $entry missing; scripts/build/install-deps.sh installs qemu-user-static" >&2; exit 1; }
if [ ! -e "$misc/register" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "$me: binfmt_misc is not mounted, and mounting it needs root" >&2; exit 1; }
    mount -t binfmt_misc binfmt_misc "$misc" \
        || { echo "$me: could not mount binfmt_misc on $misc" >&2; exit 1; }
fi
if [ -e "$misc/qemu-aarch64" ]; then
    grep -qx enabled "$misc/qemu-aarch64" || echo 1 >"$misc/qemu-aarch64"
else
    # A second run racing this one may have registered it meanwhile: that is fine too.
    grep -v '^#' "$entry" | head -n 1 >"$misc/register" 2>/dev/null || [ -e "$misc/qemu-aarch64" ] \
        || { echo "$me: registering $entry with binfmt_misc failed" >&2; exit 1; }
fi
grep -qx enabled "$misc/qemu-aarch64" || { echo "$me: qemu-aarch64 is registered but not enabled" >&2; exit 1; }
