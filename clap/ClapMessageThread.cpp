// The framework's plug-in message thread needs its X11 declarations, kept to this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ClapMessageThread.h"

#if JUCE_LINUX || JUCE_BSD
 #if JUCE_MAJOR_VERSION >= 8
  #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
  using SharedMessageThread = juce::SharedResourcePointer<juce::detail::MessageThread>;
 #else
  #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
  using SharedMessageThread = juce::SharedResourcePointer<juce::MessageThread>;
 #endif
#else
 // Off Linux and BSD, the holder owns nothing.
 struct SharedMessageThread {};
#endif

struct ClapMessageThread::Holder
{
    // A SharedResourcePointer: the first holder in the process starts the thread, and the last one
    // to go ends it.
    SharedMessageThread thread;
};

ClapMessageThread::ClapMessageThread() : holder (std::make_unique<Holder>()) {}
// Defaulted here, where Holder is complete, as unique_ptr requires.
ClapMessageThread::~ClapMessageThread() = default;
