# Every source file of the plug-in and its tests is listed here, once. The check below fails the
# configure step when a .cpp file exists that no list names, so nothing drops out of the build.

set (SORVANE_PLUGIN_SOURCES
    Source/Parameters.cpp
    Source/PluginProcessor.cpp
    Source/PluginEditor.cpp
    Source/KnobStyles.cpp)

set (SORVANE_TEST_SOURCES
    tests/TestMain.cpp
    tests/processor/ProcessorTests.cpp
    tests/processor/ParameterTests.cpp
    tests/processor/StateTests.cpp
    tests/editor/KnobStyleTests.cpp
    tests/editor/EditorTests.cpp
    tests/editor/EditorPaintingTests.cpp
    tests/editor/TypedValueTests.cpp
    tests/processor/DspTests.cpp
    tests/processor/BlockTests.cpp
    tests/processor/StressTests.cpp
    tests/hosts/AaxDescriptionTests.cpp
    tests/hosts/AaxChunkTests.cpp
    tests/framework/FrameworkFixTests.cpp)

# Tests that load the built VST3 and LV2 bundles through the framework's hosting code.
set (SORVANE_HOST_TEST_SOURCES
    tests/hosts/HostTestMain.cpp
    tests/hosts/HostTests.cpp
    tests/hosts/HostileHostTests.cpp
    tests/hosts/HostThreadTests.cpp
    tests/hosts/ClapHostTests.cpp
    tests/hosts/BareDisplayTests.cpp
    tests/hosts/ClapThreadTests.cpp
    tests/hosts/StandaloneAppTests.cpp
    tests/hosts/ResetTests.cpp)

# Host tests that read the window back from the X server: the Linux build's only.
set (SORVANE_HOST_WINDOW_TEST_SOURCES
    tests/hosts/WindowScaleTests.cpp
    tests/window/XServer.cpp)

# What the AAX wrapper declares for the plug-in, worked out without the AAX SDK for the tests.
set (SORVANE_AAX_SOURCES
    programs/aax/AaxDescription.cpp
    programs/aax/AaxChunks.cpp)

# The editor on a real (virtual) screen; run under Xvfb.
set (SORVANE_WINDOW_TEST_SOURCES
    tests/window/WindowTestMain.cpp
    tests/window/XServer.cpp
    tests/window/LabelHoverTests.cpp
    tests/window/WindowSnapshotTests.cpp
    tests/window/EditorLifecycleTests.cpp)

set (SORVANE_SNAPSHOT_SOURCES
    programs/snapshot/EditorSnapshot.cpp)

set (SORVANE_ARTWORK_SOURCES
    programs/artwork/ArtworkTextures.cpp
    programs/artwork/BackgroundArtwork.cpp
    programs/artwork/ArtworkMain.cpp)

# Replaces the global allocation functions and interposes pthread_mutex_lock, which would defeat
# ThreadSanitizer's own interceptors; left out of that build.
set (SORVANE_REALTIME_TEST_SOURCES
    tests/processor/RealtimeTests.cpp)

# The renderer's logic, shared by the command-line tool and its tests.
set (SORVANE_RENDER_SOURCES
    renderer/DemoSignal.cpp
    renderer/InputCheck.cpp
    renderer/Int32WavWriter.cpp
    renderer/LongTermSpectrum.cpp
    renderer/RenderOptions.cpp
    renderer/Renderer.cpp
    renderer/ResponsePlot.cpp)

set (SORVANE_RENDER_TEST_SOURCES
    tests/renderer/RenderCommandLineTests.cpp
    tests/renderer/RenderInputTests.cpp
    tests/renderer/RenderOptionsTests.cpp
    tests/renderer/RenderPlotTests.cpp
    tests/renderer/RenderTests.cpp)

set (SORVANE_BENCH_SOURCES
    benchmarks/Benchmarks.cpp
    benchmarks/PlainLoop.cpp
    benchmarks/ScalarFloor.cpp)

set (SORVANE_INSTANCE_COST_SOURCES
    benchmarks/InstanceCosts.cpp)

set (SORVANE_OTHER_SOURCES
    tests/fuzz/StateFuzzer.cpp
    tests/fuzz/StandaloneSettingsFuzzer.cpp
    tests/fuzz/Vst3StateFuzzer.cpp
    tests/fuzz/Lv2StateFuzzer.cpp
    tests/fuzz/ClapStateFuzzer.cpp
    tests/fuzz/RenderInputFuzzer.cpp
    renderer/Main.cpp
    programs/ardour-compare/CompareMain.cpp)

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
list (TRANSFORM SORVANE_HOST_WINDOW_TEST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_AAX_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_BENCH_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
list (TRANSFORM SORVANE_INSTANCE_COST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")

file (GLOB_RECURSE sorvaneFoundSources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/renderer/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/programs/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/*.cpp")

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
        AND NOT found IN_LIST SORVANE_HOST_WINDOW_TEST_SOURCES
        AND NOT found IN_LIST SORVANE_BENCH_SOURCES
        AND NOT found IN_LIST SORVANE_INSTANCE_COST_SOURCES)
        message (FATAL_ERROR "${found} is not listed in cmake/Sources.cmake")
    endif()
endforeach()
