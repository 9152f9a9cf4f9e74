#pragma once

/** The framework's life inside Sorvane.clap, shared by every instance in the process: it starts
    with the first instance and ends with the last. A host may create instances on any thread
    while its main thread destroys others, and the framework counts its users in a plain int, so
    that count is kept here, under a lock taken only while an instance is made or destroyed.

    On Linux it also runs a message thread of the plug-in's own for windows and timers, as the
    framework's VST3 does in a host without a run loop: CLAP hosts call the window from their own
    main thread, which the framework's X11 code never sees. Elsewhere the host's main thread is
    the message thread. */
class ClapFramework
{
public:
    ClapFramework();
    ~ClapFramework();

    ClapFramework (const ClapFramework&) = delete;
    ClapFramework& operator= (const ClapFramework&) = delete;
};
