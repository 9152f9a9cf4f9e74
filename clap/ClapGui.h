#pragma once

// The plug-in's window inside the host's: the CLAP gui extension, embedded only (an X11 window
// on Linux, a Win32 one on Windows), at the editor's fixed size.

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

private:
    bool create (const char* api, bool isFloating);
    void destroy();
    bool getSize (uint32_t* width, uint32_t* height) const;
    bool setParent (const clap_window* window);
    bool setVisible (bool shouldBeVisible);

    ClapPlugin& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    friend struct ClapGuiCallbacks;
};
