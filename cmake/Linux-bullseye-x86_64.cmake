# Builds the released x86-64 Linux binaries against Debian 11 (bullseye): this machine's clang, with
# the headers, C library (glibc 2.31) and GCC 10's C++ runtime of a Debian 11 system made by
# `scripts/systems/make-debian-system.sh --build bullseye` (cmake/Linux-bullseye.cmake). What is
# built this way needs glibc 2.31 at most, so it loads on every system from Debian 11 and Ubuntu
# 20.04 on. scripts/build/build-release-linux.sh uses it; the developer build (build/) does not.

# Not a cross build to CMake (no CMAKE_SYSTEM_NAME): what is built here runs here too, since glibc
# runs programs built against older versions, and the framework runs its VST3 and LV2 helpers,
# built like the plug-in, while building.
set (sorvaneTriplet x86_64-linux-gnu)
set (sorvaneLinker /usr/bin/ld.bfd)
include ("${CMAKE_CURRENT_LIST_DIR}/Linux-bullseye.cmake")

# scripts/build/build-libs.sh builds the static codec and image libraries with this file too.
set (SORVANE_LIBS_PLATFORM linux-bullseye)
