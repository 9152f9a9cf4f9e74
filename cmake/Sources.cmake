# Every source file of the plug-in and its tests is listed here, once. The check below fails the
# configure step when a .cpp file exists that no list names, so nothing drops out of the build.

set (SORVANE_PLUGIN_SOURCES
    Source/Parameters.cpp
    Source/PluginProcessor.cpp
    Source/PluginEditor.cpp
    Source/KnobStyles.cpp)

set (SORVANE_TEST_SOURCES
    tests/TestMain.cpp
    tests/ProcessorTests.cpp
    tests/ParameterTests.cpp
    tests/StateTests.cpp
    tests/KnobStyleTests.cpp
    tests/EditorTests.cpp
    tests/EditorPaintingTests.cpp
    tests/TypedValueTests.cpp
    tests/DspTests.cpp
    tests/BlockTests.cpp
    tests/StressTests.cpp
    tests/AaxDescriptionTests.cpp
    tests/AaxChunkTests.cpp)

# Tests that load the built VST3 and LV2 bundles through the framework's hosting code.
set (SORVANE_HOST_TEST_SOURCES
    tests/host/HostTestMain.cpp
    tests/host/HostTests.cpp)

# What the AAX wrapper declares for the plug-in, worked out without the AAX SDK for the tests.
set (SORVANE_AAX_SOURCES
    tools/aax/AaxDescription.cpp
    tools/aax/AaxChunks.cpp)

# The editor on a real (virtual) screen; run under Xvfb.
set (SORVANE_WINDOW_TEST_SOURCES
    tests/window/WindowTestMain.cpp
    tests/window/XServer.cpp
    tests/window/LabelHoverTests.cpp
    tests/window/WindowSnapshotTests.cpp
    tests/window/EditorLifecycleTests.cpp)

set (SORVANE_SNAPSHOT_SOURCES
    tools/snapshot/EditorSnapshot.cpp)

set (SORVANE_ARTWORK_SOURCES
    tools/artwork/ArtworkTextures.cpp
    tools/artwork/BackgroundArtwork.cpp
    tools/artwork/ArtworkMain.cpp)

# Replaces the global allocation functions and interposes pthread_mutex_lock, which would defeat
# ThreadSanitizer's own interceptors; left out of that build.
set (SORVANE_REALTIME_TEST_SOURCES
    tests/RealtimeTests.cpp)

# The renderer's logic, shared by the command-line tool and its tests.
set (SORVANE_RENDER_SOURCES
    tools/render/DemoSignal.cpp
    tools/render/InputCheck.cpp
    tools/render/LongTermSpectrum.cpp
    tools/render/RenderOptions.cpp
    tools/render/Renderer.cpp
    tools/render/ResponsePlot.cpp)

set (SORVANE_RENDER_TEST_SOURCES
    tests/RenderCommandLineTests.cpp
    tests/RenderInputTests.cpp
    tests/RenderOptionsTests.cpp
    tests/RenderPlotTests.cpp
    tests/RenderTests.cpp)

set (SORVANE_BENCH_SOURCES
    tools/bench/Benchmarks.cpp
    tools/bench/PlainLoop.cpp
    tools/bench/ScalarFloor.cpp)

set (SORVANE_INSTANCE_COST_SOURCES
    tools/bench/InstanceCosts.cpp)

set (SORVANE_OTHER_SOURCES
    tests/fuzz/StateFuzzer.cpp
    tools/render/Main.cpp
    tools/ardour/CompareMain.cpp)

list (TRANSFORM SORVANE_PLUGIN_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_TEST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_REALTIME_TEST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_OTHER_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_WINDOW_TEST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_SNAPSHOT_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_ARTWORK_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_RENDER_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_RENDER_TEST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_HOST_TEST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_AAX_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_BENCH_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_INSTANCE_COST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")

file (GLOB_RECURSE sorvaneFoundSources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tools/*.cpp")

foreach (found IN LISTS sorvaneFoundSources)
    if (NOT found IN_LIST SORVANE_PLUGIN_SOURCES
        AND NOT found IN_LIST SORVANE_TEST_SOURCES
        AND NOT found IN_LIST SORVANE_WINDOW_TEST_SOURCES
        AND NOT found IN_LIST SORVANE_SNAPSHOT_SOURCES
        AND NOT found IN_LIST SORVANE_ARTWORK_SOURCES
        AND NOT found IN_LIST SORVANE_REALTIME_TEST_SOURCES
        AND NOT found IN_LIST SORVANE_OTHER_SOURCES
        AND NOT found IN_LIST SORVANE_RENDER_SOURCES
        AND NOT found IN_LIST SORVANE_RENDER_TEST_SOURCES
        AND NOT found IN_LIST SORVANE_AAX_SOURCES
        AND NOT found IN_LIST SORVANE_HOST_TEST_SOURCES
        AND NOT found IN_LIST SORVANE_BENCH_SOURCES
        AND NOT found IN_LIST SORVANE_INSTANCE_COST_SOURCES)
        message (FATAL_ERROR "${found} is not listed in cmake/Sources.cmake")
    endif()
endforeach()
