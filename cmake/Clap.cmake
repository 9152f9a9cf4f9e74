# Sorvane.clap: the CLAP client in clap/, linked with the shared code as the framework's own
# formats are, into <build>/Sorvane_artefacts/<config>/CLAP/Sorvane.clap (one shared object on
# Linux and Windows).
#
# The CLAP headers (the format's C interface, MIT) come from Debian's dpf-source package, which
# scripts/build/install-deps.sh installs: CLAP 1.1.1, the interface every CLAP host speaks.
# Defines the target SorvaneClapHeaders for whatever else speaks CLAP (the host tests, the fuzzer).

find_path (SORVANE_CLAP_INCLUDE_DIR clap/entry.h
           PATHS /usr/share/dpf/distrho/src
           NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if (NOT SORVANE_CLAP_INCLUDE_DIR)
    message (FATAL_ERROR "The CLAP headers are missing: scripts/build/install-deps.sh installs them (Debian's dpf-source)")
endif()

add_library (SorvaneClapHeaders INTERFACE)
target_include_directories (SorvaneClapHeaders SYSTEM INTERFACE "${SORVANE_CLAP_INCLUDE_DIR}")

add_library (Sorvane_CLAP MODULE clap/ClapEntry.cpp clap/ClapPlugin.cpp clap/ClapGui.cpp clap/ClapFramework.cpp)
sorvane_link_shared_code (Sorvane_CLAP)
target_link_libraries (Sorvane_CLAP PRIVATE SorvaneClapHeaders)
set_target_properties (Sorvane_CLAP PROPERTIES
    PREFIX ""
    SUFFIX ".clap"
    OUTPUT_NAME Sorvane
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Sorvane_artefacts/$<CONFIG>/CLAP"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Sorvane_artefacts/$<CONFIG>/CLAP"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
add_dependencies (Sorvane_All Sorvane_CLAP)

if (SORVANE_FUZZ)
    # As for the other bundles: the sanitizers' runtime comes with the program that loads it.
    target_link_options (Sorvane_CLAP PRIVATE LINKER:-z,undefs)
elseif (UNIX AND NOT APPLE AND NOT SORVANE_SANITIZE_THREAD)
    # Only the entry is shown to the host (see cmake/exports/vst3.map for why).
    target_link_options (Sorvane_CLAP PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/exports/clap.map")
    set_property (TARGET Sorvane_CLAP APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/exports/clap.map")
endif()
