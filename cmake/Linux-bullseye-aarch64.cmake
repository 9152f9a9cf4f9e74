# Cross-builds the released 64-bit ARM (aarch64) Linux binaries on this x86-64 machine, against
# the arm64 half of the same Debian 11 system as the x86-64 release (cmake/Linux-bullseye.cmake):
# glibc 2.31 and GCC 10's C++ runtime for arm64, this machine's clang, and Debian's aarch64
# binutils (binutils-aarch64-linux-gnu) to link and archive.
#
# The framework runs its VST3 and LV2 helpers, built for aarch64 like the plug-in, while
# building: they run here through qemu-user-static (scripts/systems/use-qemu.sh), finding the
# system's loader and libraries through QEMU_LD_PREFIX, which CMakeLists.txt sets for every
# build step of a cross build. Its helper tool juceaide is built for this machine.
set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)
set (sorvaneTriplet aarch64-linux-gnu)
set (sorvaneLinker /usr/bin/aarch64-linux-gnu-ld.bfd)
include ("${CMAKE_CURRENT_LIST_DIR}/Linux-bullseye.cmake")

# ARM has fused multiply-add in every processor, and compilers fuse `a * b + c` there unless told
# not to, rounding once where x86-64 rounds twice: the audio would differ from the x86-64 build's
# in its last bits. Kept apart, both builds render the same bytes.
string (APPEND CMAKE_C_FLAGS_INIT " -ffp-contract=off")
string (APPEND CMAKE_CXX_FLAGS_INIT " -ffp-contract=off")

set (CMAKE_AR /usr/bin/aarch64-linux-gnu-ar CACHE FILEPATH "aarch64 archiver")
set (CMAKE_RANLIB /usr/bin/aarch64-linux-gnu-ranlib CACHE FILEPATH "aarch64 archive indexer")
set (CMAKE_STRIP /usr/bin/aarch64-linux-gnu-strip CACHE FILEPATH "aarch64 strip")
set (CMAKE_OBJCOPY /usr/bin/aarch64-linux-gnu-objcopy CACHE FILEPATH "aarch64 objcopy")
set (CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static -L "${SORVANE_SYSROOT}")

set (SORVANE_LIBS_PLATFORM linux-bullseye-aarch64)
