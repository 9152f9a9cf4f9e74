#!/usr/bin/env bash
# Prints the stacks in a core that Ardour's Lua tool left: first the thread that received the
# signal, then every thread. Read with gdb and the program's own exported names (Debian ships
# no debug symbols for Ardour; the names are enough to tell whose code a frame is in).
#
#   read-core.sh [--sysroot ROOT] [--libs DIR[:DIR...]] CORE PROGRAM
#
# --sysroot is the root of the system Ardour ran in, when that was not this machine's; PROGRAM
# is its path there. --libs names folders that held loaded libraries outside that root (the
# plug-ins' bundles, shown in it from here), so that their frames are named too.
set -euo pipefail
usage () { echo "read-core: usage: read-core.sh [--sysroot ROOT] [--libs DIR[:DIR...]] CORE PROGRAM" >&2; exit 2; }
sysroot=/
libs=""
while [ $# -gt 0 ]; do
    case $1 in
        --sysroot) [ -d "${2:-}" ] || usage; sysroot=$2; shift 2 ;;
        --libs) [ -n "${2:-}" ] || usage; libs=$2; shift 2 ;;
        -*) usage ;;
        *) break ;;
    esac
done
[ $# -eq 2 ] || usage
core=$1 program=${sysroot%/}$2
[ -f "$core" ] || { echo "read-core: no core file $core" >&2; exit 2; }
[ -x "$program" ] || { echo "read-core: no program $program" >&2; exit 2; }
command -v gdb >/dev/null || { echo "read-core: gdb missing; scripts/build/install-deps.sh installs it" >&2; exit 1; }

# gdb's own warnings about the missing symbols go to stderr; the stacks to stdout. It shows the
# frame it stops in when it loads the core, then again at the top of the first stack: uniq drops
# the repeat.
echo "== the thread that received the signal"
gdb -batch -nx -iex 'set debuginfod enabled off' -iex "set sysroot $sysroot" -iex "set solib-search-path $libs" \
    -iex 'set print frame-arguments none' -ex 'bt 60' \
    -ex 'echo == every thread\n' -ex 'thread apply all bt 60' \
    "$program" "$core" 2>/dev/null | grep -E '^(==|#[0-9]|Thread )' | uniq || true
