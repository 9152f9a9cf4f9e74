// Kept apart from the framework's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace
{
    // The position of a channel's lowest bit and its width, from a visual's mask.
    int shiftOf (unsigned long mask)  { int s = 0; while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++s; } return s; }
    int bitsOf (unsigned long mask)   { int n = 0; mask >>= shiftOf (mask); while (mask & 1) { mask >>= 1; ++n; } return n; }

    juce::uint8 channel (unsigned long pixel, unsigned long mask)
    {
        const auto bits = bitsOf (mask);
        const auto value = (pixel & mask) >> shiftOf (mask);
        return (juce::uint8) (bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
    }
}

void prepareBareXServer()
{
    // A server whose last client leaves starts afresh and forgets every name, so this
    // connection stays open until the program ends.
    static const std::unique_ptr<Display, decltype (&XCloseDisplay)> connection { XOpenDisplay (nullptr), &XCloseDisplay };
    auto* display = connection.get();

    if (display == nullptr)
        return;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS" })
        XInternAtom (display, name, False);

    XSync (display, False);
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    XSync (display, False);
    auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    juce::Image image;

    if (grabbed != nullptr)
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (grabbed, x, y);
                image.setPixelAt (x, y, juce::Colour (channel (pixel, grabbed->red_mask),
                                                      channel (pixel, grabbed->green_mask),
                                                      channel (pixel, grabbed->blue_mask)));
            }
        }

        XDestroyImage (grabbed);
    }

    XCloseDisplay (display);
    return image;
}
