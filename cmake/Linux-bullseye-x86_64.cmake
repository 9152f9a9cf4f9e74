# Builds the released Linux binaries against Debian 11 (bullseye): this machine's clang, with the
# headers, C library (glibc 2.31) and GCC 10's C++ runtime of a Debian 11 system made by
# `scripts/systems/make-debian-system.sh --build bullseye`. What is built this way needs glibc 2.31 at most,
# so it loads on every system from Debian 11 and Ubuntu 20.04 on. scripts/build/build-release-linux.sh
# uses it; the developer build (build/) does not.
#
# The system's folder: -DSORVANE_SYSROOT=..., else $SORVANE_SYSROOT, else the cache's.

if (NOT SORVANE_SYSROOT)
    if (DEFINED ENV{SORVANE_SYSROOT} AND NOT "$ENV{SORVANE_SYSROOT}" STREQUAL "")
        set (SORVANE_SYSROOT "$ENV{SORVANE_SYSROOT}")
    elseif (DEFINED ENV{SORVANE_SYSTEMS_CACHE})
        set (SORVANE_SYSROOT "$ENV{SORVANE_SYSTEMS_CACHE}/bullseye-build")
    elseif (DEFINED ENV{XDG_CACHE_HOME})
        set (SORVANE_SYSROOT "$ENV{XDG_CACHE_HOME}/sorvane/systems/bullseye-build")
    else()
        set (SORVANE_SYSROOT "$ENV{HOME}/.cache/sorvane/systems/bullseye-build")
    endif()
endif()
if (NOT EXISTS "${SORVANE_SYSROOT}/.sorvane-system")
    message (FATAL_ERROR "No Debian 11 build system in ${SORVANE_SYSROOT}: "
                         "scripts/systems/make-debian-system.sh --build bullseye makes it")
endif()
# Seen by CMake's test compiles too, which read this file again.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SORVANE_SYSROOT)

# Not a cross build to CMake (no CMAKE_SYSTEM_NAME): what is built here runs here too, since glibc
# runs programs built against older versions, and the framework runs its VST3 and LV2 helpers,
# built like the plug-in, while building.
set (CMAKE_SYSROOT "${SORVANE_SYSROOT}")

set (CMAKE_C_COMPILER clang)
set (CMAKE_CXX_COMPILER clang++)
set (CMAKE_C_COMPILER_TARGET x86_64-linux-gnu)
set (CMAKE_CXX_COMPILER_TARGET x86_64-linux-gnu)

# GCC 10's headers, start files and libstdc++.a from the system; this machine's linker, never a
# binutils the system may hold (its programs need the system's own libraries). --as-needed, as
# Debian's GCC links: libraries the framework names but the binaries do not use (ALSA, libatomic)
# stay out of their needs.
set (CMAKE_C_FLAGS_INIT "--gcc-toolchain=${SORVANE_SYSROOT}/usr")
set (CMAKE_CXX_FLAGS_INIT "--gcc-toolchain=${SORVANE_SYSROOT}/usr")
foreach (kind EXE SHARED MODULE)
    set (CMAKE_${kind}_LINKER_FLAGS_INIT "--ld-path=/usr/bin/ld.bfd -Wl,--as-needed")
endforeach()

# Libraries, headers and pkg-config files from the system only; programs from this machine.
set (CMAKE_FIND_ROOT_PATH "${SORVANE_SYSROOT}")
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the system's .pc files through a wrapper, not this process's environment: the
# framework's helper tool is built for this machine in a nested CMake run that inherits it.
set (sorvanePkgConfig "${CMAKE_BINARY_DIR}/pkg-config-bullseye")
file (WRITE "${sorvanePkgConfig}" "#!/bin/sh\n"
      "PKG_CONFIG_SYSROOT_DIR='${SORVANE_SYSROOT}' "
      "PKG_CONFIG_LIBDIR='${SORVANE_SYSROOT}/usr/lib/x86_64-linux-gnu/pkgconfig:${SORVANE_SYSROOT}/usr/share/pkgconfig' "
      "PKG_CONFIG_PATH= exec pkg-config \"$@\"\n")
file (CHMOD "${sorvanePkgConfig}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set (PKG_CONFIG_EXECUTABLE "${sorvanePkgConfig}" CACHE FILEPATH "pkg-config for the Debian 11 system" FORCE)

# scripts/build/build-libs.sh builds the static codec and image libraries with this file too.
set (SORVANE_LIBS_PLATFORM linux-bullseye)
