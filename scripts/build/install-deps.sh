#!/usr/bin/env bash
# Installs the Debian packages that building and testing Sorvane need.
# Idempotent: packages already present are skipped. Runs as root, or through sudo.
#
#   install-deps.sh [--windows]
#       --windows: also what the Windows build and its checks need (scripts/build/build-windows.sh)
set -euo pipefail

windows=()
if [ "${1:-}" = --windows ]; then
    # Debian 12's JUCE 7.0.5 (JUCE 8 no longer builds with MinGW); the cross compiler and what
    # the libraries' builds need; GoogleTest's sources; Wine, and SoX to make the renderer's
    # test inputs, for scripts/checks/check-windows.sh.
    windows=(juce-modules-source juce-tools g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
             libz-mingw-w64-dev zip googletest wine wine64 libsox-fmt-base)
    shift
fi
[ $# -eq 0 ] || { echo "install-deps: usage: install-deps.sh [--windows]" >&2; exit 2; }

packages=(
    # toolchain; the framework's source comes from Debian 13's archive (scripts/build/fetch-juce.sh)
    cmake g++ make pkg-config ccache dpkg-dev debian-archive-keyring
    # applying our fixes to the framework's source (patches/juce/)
    patch
    # what the framework's GUI, audio and font code links against on Linux
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libgl-dev
    # building the codec and image libraries from Debian's sources (scripts/build/build-libs.sh)
    nasm
    # tests, benchmark, fuzzer and sanitizers
    libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
    # headless display, fonts, and checking the LV2 bundle
    xvfb xauth fonts-dejavu-core lilv-utils
    # the editor's window tests move the real pointer
    xdotool
    # the benchmark script makes its long input file with sox
    sox
    # the lettering of the window's background picture (scripts/draw-background.sh)
    fonts-bebas-neue fonts-ebgaramond-extra fonts-lato
    # running the LV2 bundle in a foreign host: jalv on a JACK server with the dummy driver
    jalv jackd2
    # running the built bundles in a DAW: Ardour 7 brings its headless Lua tool (ardour7-lua),
    # its VST3 scanner and its dummy audio backend; ardour-lv2-plugins its ACE EQ
    ardour ardour-lv2-plugins
    # reading the cores Ardour leaves when it crashes or hangs in those checks
    gdb
    # LV2's own vocabulary: LV2 hosts (Ardour, lv2info) read a plug-in's category
    # name from it, and show every LV2 plug-in as a bare "Plugin" without it
    lv2-dev
    # the CLAP format's headers (clap/ClapInterface.h): Debian ships them in DPF's sources
    dpf-source
    # running the CLAP plug-in in a foreign host (scripts/checks/check-qtractor.sh): Qtractor,
    # and Python for writing and reading its sessions
    qtractor python3
    # the release packages (packaging/make-release.sh): the .deb's checker and the Windows installer
    lintian nsis
    # minimal systems of other Debian releases to run the built binaries in (scripts/checks/check-systems.sh)
    debootstrap
    # the 64-bit ARM release: linking and archiving for aarch64 (the compiler is clang), and
    # running aarch64 programs here, in the arm64 Debian system and for the build's helpers
    binutils-aarch64-linux-gnu qemu-user-static
    "${windows[@]}"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages present"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
