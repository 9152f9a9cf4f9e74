#pragma once

/** The host tests' runner doubles as a small host of its own, started by the bare-display tests
    in a process of its own: a host that the plug-in ended must not end the tests with it.

        SorvaneHostTests --bare-display-host window|audio VST3|LV2|CLAP DISPLAY

    "window" opens and closes the plug-in's window twice while audio runs; "audio" never opens
    one, prints "ready", and keeps processing after DISPLAY's server has gone. Either prints its
    last line and returns 0 if the host lived through it. */
constexpr const char* bareDisplayHostFlag = "--bare-display-host";

int runBareDisplayHost (int argc, char** argv);
