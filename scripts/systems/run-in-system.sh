#!/usr/bin/env bash
# Runs a command as root inside a Debian system made by scripts/systems/make-debian-system.sh, the way it
# would run on that release: chroot into it, with a fresh /proc, a read-only /sys, a minimal /dev
# (null, zero, full, random, urandom, tty, a pty instance and its own /dev/shm) and an empty /tmp.
#
#   run-in-system.sh [--changes DIR] [--share DIR]... ROOT COMMAND [ARG...]
#
# Everything runs in private mount and PID namespaces (unshare): the mounts, and any process the
# command leaves behind (a JACK server, a hung host), go away with it whatever way it ends, so
# there is nothing to tear down and nothing leaks onto the build machine.
# With --changes, ROOT stays untouched: the command sees an overlay whose writes land in
# DIR/upper, so one cached system serves many checks. Files can be put in before a run by
# writing them under DIR/upper while nothing runs.
# --share DIR shows the build machine's DIR at the same path inside, writable: for a check's
# scratch folder that a tool on the build machine reads next (never the project's own folders;
# built files go in as copies).
set -euo pipefail
me=run-in-system

usage () { echo "$me: usage: run-in-system.sh [--changes DIR] [--share DIR]... ROOT COMMAND [ARG...]" >&2; exit 2; }

changes=""
shares=""
while [ $# -gt 0 ]; do
    case $1 in
        --changes) [ $# -ge 2 ] || usage; changes=$2; shift 2 ;;
        --share)
            [ $# -ge 2 ] && [ -d "$2" ] || { echo "$me: --share needs a folder" >&2; usage; }
            shares+="$(cd "$2" && pwd)"$'\n'; shift 2 ;;
        --*) echo "$me: unknown option $1" >&2; usage ;;
        *) break ;;
    esac
done
[ $# -ge 2 ] || usage
root=$1; shift
[ -d "$root" ] && [ -x "$root/bin/sh" ] || { echo "$me: $root is not a system (no /bin/sh in it)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$me: needs root (chroot and mounts)" >&2; exit 2; }
root=$(cd "$root" && pwd)
if [ -n "$changes" ]; then
    mkdir -p "$changes/upper" "$changes/work" "$changes/merged"
    changes=$(cd "$changes" && pwd)
fi

# The inner part runs in the new namespaces; its arguments come through the environment so that
# the command's own arguments pass untouched.
inner='
set -euo pipefail
mount --make-rprivate /
target=$ROOT
if [ -n "$CHANGES" ]; then
    mount -t overlay overlay -o "lowerdir=$ROOT,upperdir=$CHANGES/upper,workdir=$CHANGES/work" "$CHANGES/merged"
    target=$CHANGES/merged
fi
mount -t proc proc "$target/proc"
mount -t sysfs -o ro sysfs "$target/sys"
mount -t tmpfs -o mode=755,size=64m dev "$target/dev"
for node in null zero full random urandom tty; do
    touch "$target/dev/$node"
    mount --bind "/dev/$node" "$target/dev/$node"
done
mkdir -p "$target/dev/pts" "$target/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$target/dev/pts"
ln -s pts/ptmx "$target/dev/ptmx"
ln -s /proc/self/fd "$target/dev/fd"
ln -s /proc/self/fd/0 "$target/dev/stdin"
ln -s /proc/self/fd/1 "$target/dev/stdout"
ln -s /proc/self/fd/2 "$target/dev/stderr"
mount -t tmpfs -o mode=1777 shm "$target/dev/shm"
mount -t tmpfs -o mode=1777 tmp "$target/tmp"
while IFS= read -r share; do
    [ -n "$share" ] || continue
    mkdir -p "$target$share"
    mount --bind "$share" "$target$share"
done <<<"$SHARES"
exec chroot "$target" /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"
'
ROOT=$root CHANGES=$changes SHARES=$shares exec unshare --mount --pid --fork --kill-child -- bash -c "$inner" bash "$@"
