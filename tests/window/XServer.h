#pragma once

#include <juce_graphics/juce_graphics.h>

/** Makes a bare X server, one without a window manager, look like a desktop's to the framework.
    The framework looks up the window manager's property names once, when it connects, and
    leaves out the window hints whose names a server lacks; registering the names first, as any
    window manager does, gives the windows here the hints they get on a desktop. Call it before
    the framework starts; it keeps a connection open, since a server whose last client leaves
    forgets the names. */
void prepareBareXServer();

/** What the X server shows in an area of the screen: the pixels a user sees, read back with
    XGetImage on a connection of our own. A null image if there is no display. */
juce::Image grabScreen (juce::Rectangle<int> area);
