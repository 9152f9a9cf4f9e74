#pragma once

// The plug-in's window inside the host's: the CLAP gui extension, embedded only (an X11 window
// on Linux, a Win32 one on Windows), at the editor's fixed size times the host's scale.

#include "ClapInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ClapPlugin;

class ClapGui
{
public:
    explicit ClapGui (ClapPlugin& owner);
    ~ClapGui();

    static const clap_plugin_gui* extension();

    /** The scales the window is drawn at: from half size, below which its text cannot be read,
        to 4, the largest desktop scale GNOME offers, whose 2800 × 1600 window already fills
        most of a 5K screen; a larger one would outgrow the screen it is shown on. */
    static constexpr double minScale = 0.5, maxScale = 4.0;

private:
    class Frame;

    bool create (const char* api, bool isFloating);
    void destroy();
    bool setScale (double scale);
    bool getSize (uint32_t* width, uint32_t* height) const;
    bool setSize (uint32_t width, uint32_t height) const;
    bool setParent (const clap_window* window);
    bool setVisible (bool shouldBeVisible);

    ClapPlugin& owner;
    std::unique_ptr<Frame> frame;
    double scale = 1.0;

    friend struct ClapGuiCallbacks;
};
