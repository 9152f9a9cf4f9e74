# What the release toolchains (cmake/Linux-bullseye-x86_64.cmake, cmake/Linux-bullseye-aarch64.cmake)
# share: this machine's clang, compiling and linking for sorvaneTriplet against the Debian 11
# system made by `scripts/systems/make-debian-system.sh --build bullseye`, which holds Debian 11's
# headers, glibc 2.31 and GCC 10's C++ runtime for both architectures.
#
# The system's folder: -DSORVANE_SYSROOT=..., else $SORVANE_SYSROOT, else the cache's.
# The including file sets sorvaneTriplet and sorvaneLinker.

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

set (CMAKE_SYSROOT "${SORVANE_SYSROOT}")

set (CMAKE_C_COMPILER clang)
set (CMAKE_CXX_COMPILER clang++)
set (CMAKE_C_COMPILER_TARGET ${sorvaneTriplet})
set (CMAKE_CXX_COMPILER_TARGET ${sorvaneTriplet})
# Assembly sources of the libraries (libpng's) too.
set (CMAKE_ASM_COMPILER_TARGET ${sorvaneTriplet})

# GCC 10's headers, start files and libstdc++.a from the system; a linker of this machine, never a
# binutils the system may hold (its programs need the system's own libraries). --as-needed, as
# Debian's GCC links: libraries the framework names but the binaries do not use (ALSA, libatomic)
# stay out of their needs.
set (CMAKE_C_FLAGS_INIT "--gcc-toolchain=${SORVANE_SYSROOT}/usr")
set (CMAKE_CXX_FLAGS_INIT "--gcc-toolchain=${SORVANE_SYSROOT}/usr")
foreach (kind EXE SHARED MODULE)
    set (CMAKE_${kind}_LINKER_FLAGS_INIT "--ld-path=${sorvaneLinker} -Wl,--as-needed")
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
      "PKG_CONFIG_LIBDIR='${SORVANE_SYSROOT}/usr/lib/${sorvaneTriplet}/pkgconfig:${SORVANE_SYSROOT}/usr/share/pkgconfig' "
      "PKG_CONFIG_PATH= exec pkg-config \"$@\"\n")
file (CHMOD "${sorvanePkgConfig}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set (PKG_CONFIG_EXECUTABLE "${sorvanePkgConfig}" CACHE FILEPATH "pkg-config for the Debian 11 system" FORCE)
