#include "XServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One framework context for the whole run, on an X server made ready for the framework's windows.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    prepareBareXServer();
    juce::ScopedJuceInitialiser_GUI juceContext;
    return RUN_ALL_TESTS();
}
