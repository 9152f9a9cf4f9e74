#pragma once

#include <memory>

/** On Linux the plug-in's windows and timers run on a message thread of the plug-in's own, as the
    framework's VST3 runs them in a host without a run loop: CLAP hosts call the window from their
    own main thread, which the framework's X11 code never sees. Shared by every instance in the
    process; elsewhere the host's main thread is the message thread and this does nothing. */
class ClapMessageThread
{
public:
    ClapMessageThread();
    ~ClapMessageThread();

private:
    struct Holder;
    std::unique_ptr<Holder> holder;
};
