#!/usr/bin/env bash
# Builds the Linux binaries that are released (the VST3 and LV2 bundles, Sorvane.clap and
# sorvane-render), with the host tests and the comparison tool that check them on other systems,
# into their own tree: build-release/ for x86-64, build-release-aarch64/ for 64-bit ARM, by default. They are
# built against Debian 11 (bullseye): this machine's clang with Debian 11's headers, glibc 2.31
# and GCC 10's static C++ runtime, through cmake/Linux-bullseye-ARCH.cmake, so that they need
# glibc 2.31 at most and load on every Linux from Debian 11 and Ubuntu 20.04 on. The aarch64
# binaries are cross-built here; the framework's build helpers for them run under qemu-user-static.
# The developer build (build/) stays on this machine's GCC. The Debian 11 system is made once and
# cached (scripts/systems/make-debian-system.sh --build), the static libraries too
# (scripts/build/build-libs.sh); compiles go through ccache.
#
#   build-release-linux.sh [--arch x86_64|aarch64] [BUILD_DIR]
set -euo pipefail
me=build-release-linux
cd "$(dirname "$0")/../.."

usage () { echo "$me: usage: build-release-linux.sh [--arch x86_64|aarch64] [BUILD_DIR]" >&2; exit 2; }
arch=x86_64
if [ "${1:-}" = --arch ]; then
    case ${2:-} in x86_64|aarch64) arch=$2 ;; *) usage ;; esac
    shift 2
fi
[ $# -le 1 ] || usage
buildDir=${1:-build-release}
[ $# -eq 1 ] || [ "$arch" = x86_64 ] || buildDir=build-release-$arch
command -v clang++ >/dev/null || { echo "$me: clang++ missing; scripts/build/install-deps.sh installs it" >&2; exit 1; }

started=$SECONDS
sysroot=$(bash scripts/systems/make-debian-system.sh --build bullseye | tail -n 1)
[ -f "$sysroot/.sorvane-system" ] || { echo "$me: no Debian 11 build system" >&2; exit 1; }
echo "$me: Debian 11 build system ready in $((SECONDS - started)) s: $sysroot"

stage=$SECONDS
cmake -S . -B "$buildDir" -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/Linux-bullseye-$arch.cmake" "-DSORVANE_SYSROOT=$sysroot" >/dev/null \
    || { echo "$me: configuring $buildDir failed" >&2; exit 1; }
echo "$me: configured $arch in $((SECONDS - stage)) s"

stage=$SECONDS
cmake --build "$buildDir" -j"$(nproc)" \
      --target Sorvane_VST3 Sorvane_LV2 Sorvane_CLAP sorvane-render sorvane-compare SorvaneHostTests
echo "$me: built $arch in $((SECONDS - stage)) s ($((SECONDS - started)) s in all)"
