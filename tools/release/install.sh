#!/usr/bin/env bash
# Installs Sorvane from this folder: the VST3 and LV2 bundles where Linux hosts look for plug-ins,
# and sorvane-render where the shell finds programs. uninstall.sh, beside it, takes them away.
#
#   ./install.sh            for you:       ~/.vst3, ~/.lv2 and ~/.local/bin
#   ./install.sh --system   for everyone:  /usr/local/lib/vst3, /usr/local/lib/lv2 and
#                                          /usr/local/bin (as root, e.g. through sudo)
#
# DESTDIR, when set, puts everything under that folder instead of / (for packaging and tests).
set -euo pipefail
me=install.sh

usage () { echo "$me: usage: ./install.sh [--system]" >&2; exit 2; }
system=0
case $# in
    0) ;;
    1) case $1 in --system) system=1 ;; -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;; *) echo "$me: unknown argument $1" >&2; usage ;; esac ;;
    *) usage ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
for item in Sorvane.vst3 Sorvane.lv2 sorvane-render; do
    [ -e "$here/$item" ] || { echo "$me: $item is missing beside install.sh; unpack the whole archive" >&2; exit 1; }
done

if [ "$system" -eq 1 ]; then
    vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 bin=/usr/local/bin
else
    [ -n "${HOME:-}" ] && [ -d "$HOME" ] || { echo "$me: HOME is not set to a folder" >&2; exit 1; }
    vst3=$HOME/.vst3 lv2=$HOME/.lv2 bin=$HOME/.local/bin
fi
root=${DESTDIR:-}

mkdir -p "$root$vst3" "$root$lv2" "$root$bin" 2>/dev/null \
    && [ -w "$root$vst3" ] && [ -w "$root$lv2" ] && [ -w "$root$bin" ] \
    || { echo "$me: cannot write to $root$vst3, $root$lv2 or $root$bin; --system needs root: sudo ./install.sh --system" >&2; exit 1; }

# Each item is copied beside its place and renamed into it, so a host never sees half a bundle;
# an earlier Sorvane in the same place is replaced.
place () {
    local from=$1 to=$2
    rm -rf "$to.new"
    cp -R "$from" "$to.new"
    rm -rf "$to"
    mv "$to.new" "$to"
    echo "$me: $to"
}
place "$here/Sorvane.vst3" "$root$vst3/Sorvane.vst3"
place "$here/Sorvane.lv2" "$root$lv2/Sorvane.lv2"
place "$here/sorvane-render" "$root$bin/sorvane-render"
chmod 755 "$root$bin/sorvane-render"

echo "$me: Sorvane installed; rescan plug-ins in your host. ./uninstall.sh${1:+ $1} removes it."
case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo "$me: note: $bin is not in your PATH; run sorvane-render as $bin/sorvane-render" ;;
esac
