// The framework's plug-in message thread needs its X11 declarations, kept to this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ClapFramework.h"

#include <mutex>

#if JUCE_LINUX || JUCE_BSD
 #if JUCE_MAJOR_VERSION >= 8
  #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
  using SharedMessageThread = juce::SharedResourcePointer<juce::detail::MessageThread>;
 #else
  #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
  using SharedMessageThread = juce::SharedResourcePointer<juce::MessageThread>;
 #endif
#else
 struct SharedMessageThread {};
#endif

namespace
{
    struct Running
    {
        juce::ScopedJuceInitialiser_GUI context;
        SharedMessageThread messageThread;
    };

    // Held while the framework starts or shuts down, so that an instance made on another thread
    // waits for the last one's shutdown to finish and then starts the framework afresh.
    std::mutex lifeLock;
    int instances = 0;

    // Left running if the library is unloaded under a live instance: tearing the framework down
    // then, on whichever thread unloads, would pull it from under that instance.
    Running* running = nullptr;
}

ClapFramework::ClapFramework()
{
    const std::scoped_lock lock (lifeLock);

    if (instances++ == 0)
        running = new Running();
}

ClapFramework::~ClapFramework()
{
    const std::scoped_lock lock (lifeLock);

    if (--instances == 0)
    {
        delete running;
        running = nullptr;
    }
}
