cmake_minimum_required (VERSION 3.22)

# Removes the files of the last `cmake --install`, as listed in its manifest. A file inside a
# plug-in bundle takes its whole bundle folder with it; folders around the bundles, Sorvane.clap
# and the renderer (~/.vst3, ~/.lv2, ~/.clap, ~/.local/bin) stay.
if (NOT EXISTS "${MANIFEST}")
    message (FATAL_ERROR "Nothing to uninstall: ${MANIFEST} not found")
endif()

file (STRINGS "${MANIFEST}" installedFiles)
set (removed "")

foreach (installed IN LISTS installedFiles)
    if (installed MATCHES "^(.*/Sorvane\\.(vst3|lv2))/")
        set (target "${CMAKE_MATCH_1}")
    else()
        set (target "${installed}")
    endif()

    if (NOT target IN_LIST removed AND (EXISTS "${target}" OR IS_SYMLINK "${target}"))
        message (STATUS "Removing ${target}")
        file (REMOVE_RECURSE "${target}")
        list (APPEND removed "${target}")
    endif()
endforeach()

file (REMOVE "${MANIFEST}")
