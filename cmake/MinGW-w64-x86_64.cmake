# Cross-building for 64-bit Windows on Debian with MinGW-w64 (the posix-thread flavour, which
# the framework's std::thread and std::mutex need). scripts/build/build-windows.sh uses this file for
# the plug-in and for the libraries it builds from Debian's sources.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (sorvaneTriple x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${sorvaneTriple}-gcc-posix)
set (CMAKE_CXX_COMPILER ${sorvaneTriple}-g++-posix)
set (CMAKE_RC_COMPILER ${sorvaneTriple}-windres)

# Headers and libraries come from the MinGW tree only; programs (juceaide, nasm) from the build
# machine. Packages are searched in both, because the JUCE CMake package is a native one.
set (CMAKE_FIND_ROOT_PATH /usr/${sorvaneTriple})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Debian's juce-tools installs the JUCE package in the build machine's multiarch folder, which a
# cross build does not search. Its juceaide is a native program and works unchanged.
file (GLOB sorvaneJuceDirs /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
if (sorvaneJuceDirs)
    list (GET sorvaneJuceDirs 0 sorvaneJuceDir)
    set (JUCE_DIR "${sorvaneJuceDir}" CACHE PATH "The JUCE CMake package")
endif()

# The GCC runtime and winpthreads linked in, so the plug-in and the programs need no DLL beside
# them: a VST3 bundle is copied alone into the user's plug-in folder.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
