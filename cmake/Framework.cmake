# Which JUCE the build uses, and everything that differs between the JUCE versions we build on.
#
# - Linux: JUCE 8.0.6 from Debian 13's source package, which scripts/build/fetch-juce.sh downloads and
#   unpacks once into a cache folder; configuring runs it. A developer's own JUCE 8 checkout
#   goes the same way: -DSORVANE_JUCE_DIR=/path/to/JUCE. An installed JUCE package (find_package)
#   with -DSORVANE_INSTALLED_JUCE=ON.
# - Windows (cross-built with MinGW-w64): Debian 12's installed JUCE 7.0.5, found as a CMake
#   package, since JUCE 8 no longer builds with MinGW.
# Every one of them is compiled with our fixes to the framework (patches/, scripts/build/patch-juce.sh).
#
# Sets sorvaneJuceVersion, sorvaneAaxCategory and the target PkgConfig::SystemLibs (the codec
# and image libraries the framework links from outside, or nothing where it brings its own).

set (SORVANE_JUCE_DIR "" CACHE PATH "A JUCE source tree to build with, such as a checkout of JUCE 8; empty on Linux: Debian 13's JUCE 8.0.6 source")
option (SORVANE_INSTALLED_JUCE "Build with the installed JUCE CMake package (always so for Windows)" OFF)

set (sorvaneJuceDir "${SORVANE_JUCE_DIR}")
if (NOT sorvaneJuceDir AND NOT WIN32 AND NOT SORVANE_INSTALLED_JUCE)
    execute_process (COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build/fetch-juce.sh"
                     OUTPUT_VARIABLE sorvaneJuceDir OUTPUT_STRIP_TRAILING_WHITESPACE
                     RESULT_VARIABLE fetched)
    if (NOT fetched EQUAL 0)
        message (FATAL_ERROR "scripts/build/fetch-juce.sh could not get JUCE 8.0.6 (see above); "
                             "-DSORVANE_JUCE_DIR=/path/to/JUCE builds with a JUCE checkout instead")
    endif()
    # The cache folder that holds it and the libraries (scripts/build/build-libs.sh), for the path maps.
    get_filename_component (sorvaneCacheDir "${sorvaneJuceDir}" DIRECTORY)
    set (sorvanePatchJuce --keyed "${sorvaneJuceDir}" "${sorvaneJuceDir}-fixed")
elseif (sorvaneJuceDir)
    set (sorvanePatchJuce "${sorvaneJuceDir}" "${CMAKE_BINARY_DIR}/juce-with-fixes")
endif()

# Our fixes to the framework (patches/juce/) go into every JUCE source tree the build compiles: a
# copy with them applied, beside the fetched tree in the cache, or in the build folder for a
# checkout of your own. A checkout they do not apply to is refused, with the fix's name.
if (sorvaneJuceDir)
    set (sorvaneJuceSource "${sorvaneJuceDir}")
    execute_process (COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build/patch-juce.sh" ${sorvanePatchJuce}
                     OUTPUT_VARIABLE sorvaneJuceDir OUTPUT_STRIP_TRAILING_WHITESPACE
                     RESULT_VARIABLE patched)
    if (NOT patched EQUAL 0)
        message (FATAL_ERROR "Our fixes to the framework (patches/juce/) do not apply to the JUCE tree at ${sorvaneJuceSource} (see above): "
                             "build with the JUCE version the fixes are made for, or update them")
    endif()
endif()

# Debian's JUCE source leaves out the codec and image libraries JUCE bundles. On Linux the plug-ins
# get them as static, position-independent libraries built from Debian 12's sources by
# scripts/build/build-libs.sh, so that they need no codec or image library of the system they run on.
# They must be in place before the framework is added: Debian's patches to the framework link
# zlib as plain `z` and libpng and libjpeg through a pkg-config target unless one exists already.
# A checkout from the framework's own repository carries those libraries and needs nothing more.
if (sorvaneJuceDir AND EXISTS "${sorvaneJuceDir}/modules/juce_graphics/image_formats/pnglib")
    set (sorvaneJuceBringsLibraries ON)
else()
    set (sorvaneJuceBringsLibraries OFF)
endif()

set (sorvaneStaticLibs OFF)
if (sorvaneJuceDir AND NOT WIN32 AND NOT sorvaneJuceBringsLibraries)
    # A release build against an older system (cmake/Linux-bullseye-*.cmake) builds them
    # with its own toolchain, kept apart from the developer build's.
    if (NOT SORVANE_LIBS_PLATFORM)
        set (SORVANE_LIBS_PLATFORM linux)
    endif()
    execute_process (COMMAND "${CMAKE_COMMAND}" -E env "SORVANE_SYSROOT=${CMAKE_SYSROOT}"
                             bash "${PROJECT_SOURCE_DIR}/scripts/build/build-libs.sh" ${SORVANE_LIBS_PLATFORM}
                     OUTPUT_VARIABLE sorvaneLibs OUTPUT_STRIP_TRAILING_WHITESPACE
                     RESULT_VARIABLE built)
    if (NOT built EQUAL 0)
        message (FATAL_ERROR "scripts/build/build-libs.sh could not build the static libraries (see above)")
    endif()

    set (sorvaneStaticLibs ON)
    add_library (SorvaneSystemLibs INTERFACE)
    target_include_directories (SorvaneSystemLibs SYSTEM INTERFACE "${sorvaneLibs}/include")
    target_link_libraries (SorvaneSystemLibs INTERFACE
        "${sorvaneLibs}/lib/libFLAC.a" "${sorvaneLibs}/lib/libpng16.a" "${sorvaneLibs}/lib/libjpeg.a"
        "${sorvaneLibs}/lib/libz.a")
    # Nothing of ours reads or writes Ogg Vorbis; leaving it out spares two more libraries.
    target_compile_definitions (SorvaneSystemLibs INTERFACE JUCE_USE_OGGVORBIS=0)
    add_library (PkgConfig::SystemLibs ALIAS SorvaneSystemLibs)

    add_library (z STATIC IMPORTED GLOBAL)
    set_target_properties (z PROPERTIES IMPORTED_LOCATION "${sorvaneLibs}/lib/libz.a")
    add_library (pkgconfig_JUCE_IMG_LINUX_DEPS INTERFACE)
    target_link_libraries (pkgconfig_JUCE_IMG_LINUX_DEPS INTERFACE SorvaneSystemLibs)
    add_library (juce::pkgconfig_JUCE_IMG_LINUX_DEPS ALIAS pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

if (sorvaneJuceDir)
    if (NOT EXISTS "${sorvaneJuceDir}/modules/juce_core/juce_core.h")
        message (FATAL_ERROR "${sorvaneJuceDir} holds no JUCE source tree")
    endif()

    # The framework's helper tool is configured once per build folder from the tree it came
    # from; when new fixes put the framework in another folder, it is configured anew.
    if (NOT "${SORVANE_BUILT_JUCE_DIR}" STREQUAL "${sorvaneJuceDir}")
        file (REMOVE_RECURSE "${CMAKE_BINARY_DIR}/JUCE/tools")
        set (SORVANE_BUILT_JUCE_DIR "${sorvaneJuceDir}" CACHE INTERNAL "The framework tree this build folder was configured with")
    endif()

    add_subdirectory ("${sorvaneJuceDir}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    get_directory_property (sorvaneJuceVersion DIRECTORY "${sorvaneJuceDir}" DEFINITION JUCE_VERSION)
else()
    # An installed JUCE package (Debian's, for the Windows build): its modules are copied into the
    # build folder with our fixes applied, and the package is loaded through a copy of its
    # configuration that names the copied modules.
    if (NOT SORVANE_JUCE_PACKAGE)
        if (NOT JUCE_DIR)
            file (GLOB sorvaneJucePackages /usr/lib/*/cmake/JUCE-* /usr/lib/cmake/JUCE-*)
            list (GET sorvaneJucePackages 0 JUCE_DIR)
        endif()
        set (SORVANE_JUCE_PACKAGE "${JUCE_DIR}" CACHE PATH "The installed JUCE package that the build copies with our fixes")
    endif()
    if (NOT EXISTS "${SORVANE_JUCE_PACKAGE}/JUCEConfig.cmake")
        message (FATAL_ERROR "No installed JUCE package in '${SORVANE_JUCE_PACKAGE}'; Debian's juce-tools and juce-modules-source install one")
    endif()
    file (READ "${SORVANE_JUCE_PACKAGE}/JUCEConfig.cmake" sorvaneJuceConfig)
    if (NOT sorvaneJuceConfig MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)/modules\"")
        message (FATAL_ERROR "${SORVANE_JUCE_PACKAGE}/JUCEConfig.cmake does not say where its modules are")
    endif()
    set (sorvaneInstalledJuce "${CMAKE_MATCH_1}")
    execute_process (COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build/patch-juce.sh" "${sorvaneInstalledJuce}" "${CMAKE_BINARY_DIR}/juce-with-fixes"
                     OUTPUT_VARIABLE sorvaneFixedJuce OUTPUT_STRIP_TRAILING_WHITESPACE
                     RESULT_VARIABLE patched)
    if (NOT patched EQUAL 0)
        message (FATAL_ERROR "Our fixes to the framework (patches/juce/) do not apply to the installed JUCE in ${sorvaneInstalledJuce} (see above)")
    endif()
    string (REPLACE "${sorvaneInstalledJuce}/modules" "${sorvaneFixedJuce}/modules" sorvaneJuceConfig "${sorvaneJuceConfig}")
    file (COPY "${SORVANE_JUCE_PACKAGE}/" DESTINATION "${sorvaneFixedJuce}/cmake")
    file (WRITE "${sorvaneFixedJuce}/cmake/JUCEConfig.cmake" "${sorvaneJuceConfig}")
    set (JUCE_DIR "${sorvaneFixedJuce}/cmake")
    find_package (JUCE CONFIG REQUIRED)
    set (sorvaneJuceVersion "${JUCE_VERSION}")
endif()

message (STATUS "Sorvane builds with JUCE ${sorvaneJuceVersion} (${JUCE_MODULES_DIR})")

# The AAX category, Harmonic | Effect = 0x2040. JUCE 7 reads the SDK's enum names without
# their AAX_ prefix; JUCE 8 reads the bare names and warns about anything else.
if (sorvaneJuceVersion VERSION_LESS 8)
    set (sorvaneAaxCategory ePlugInCategory_Harmonic ePlugInCategory_Effect)
else()
    set (sorvaneAaxCategory Harmonic Effect)
endif()

if (WIN32 OR sorvaneStaticLibs)
    # Set up above, or for Windows in CMakeLists.txt's Windows block.
elseif (sorvaneJuceBringsLibraries)
    add_library (SorvaneSystemLibs INTERFACE)
    add_library (PkgConfig::SystemLibs ALIAS SorvaneSystemLibs)
else()
    find_package (PkgConfig REQUIRED)
    pkg_check_modules (SystemLibs REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
endif()
