#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <string>

#if JUCE_LINUX
#include "BareDisplayHost.h"

#include <X11/Xlib.h>

namespace
{
    /** A virtual display without a window manager lacks the window-manager atoms, and the
        framework then leaves those hints out (BareDisplayTests.cpp runs the plug-in so). A
        desktop always has them, so the editors here get them too. The connection stays open:
        a server whose last client leaves resets and forgets them. */
    ::Display* internWindowManagerAtoms()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return nullptr;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                            "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                            "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_NORMAL" })
            XInternAtom (display, name, False);

        return display;
    }
}
#endif

// The host tests' runner: one framework context for the run, on a display ready for editors.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
   #if JUCE_LINUX
    if (argc > 1 && std::string (argv[1]) == bareDisplayHostFlag)
        return runBareDisplayHost (argc, argv);

    auto* display = internWindowManagerAtoms();
   #endif
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juceContext;
        result = RUN_ALL_TESTS();
    }

   #if JUCE_LINUX
    if (display != nullptr)
        XCloseDisplay (display);
   #endif

    return result;
}
