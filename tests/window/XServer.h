#pragma once

#include <juce_graphics/juce_graphics.h>

/** Makes a bare X server, one without a window manager, ready for the framework's windows.
    The framework looks up the window manager's property names once, when it connects, and
    sets window properties with them; on a server where no window manager ever registered
    them it would pass an empty name and the server would end the program. Registering the
    names first, as any window manager does, avoids that. Call it before the framework starts;
    it keeps a connection open, since a server whose last client leaves forgets the names. */
void prepareBareXServer();

/** What the X server shows in an area of the screen: the pixels a user sees, read back with
    XGetImage on a connection of our own. A null image if there is no display. */
juce::Image grabScreen (juce::Rectangle<int> area);
