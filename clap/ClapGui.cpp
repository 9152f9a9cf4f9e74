#include "ClapGui.h"

#include "ClapPlugin.h"

namespace
{
   #if JUCE_WINDOWS
    constexpr const char* windowApi = CLAP_WINDOW_API_WIN32;
   #else
    constexpr const char* windowApi = CLAP_WINDOW_API_X11;
   #endif

    bool isOurApi (const char* api, bool isFloating)
    {
        return api != nullptr && ! isFloating && juce::StringRef (api) == juce::StringRef (windowApi);
    }
}

struct ClapGuiCallbacks
{
    static ClapGui& self (const clap_plugin* p)    { return *ClapPlugin::from (p).gui; }

    static bool isApiSupported (const clap_plugin*, const char* api, bool isFloating)    { return isOurApi (api, isFloating); }

    static bool getPreferredApi (const clap_plugin*, const char** api, bool* isFloating)
    {
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = windowApi;
        *isFloating = false;
        return true;
    }

    static bool create (const clap_plugin* p, const char* api, bool isFloating)    { return self (p).create (api, isFloating); }
    static void destroy (const clap_plugin* p)                                      { self (p).destroy(); }
    static bool setScale (const clap_plugin*, double)                              { return false; }
    static bool getSize (const clap_plugin* p, uint32_t* width, uint32_t* height)  { return self (p).getSize (width, height); }
    static bool canResize (const clap_plugin*)                                     { return false; }
    static bool getResizeHints (const clap_plugin*, clap_gui_resize_hints* hints)
    {
        if (hints == nullptr)
            return false;

        // Hosts ask even when told the window does not resize.
        *hints = {};
        hints->can_resize_horizontally = false;
        hints->can_resize_vertically = false;
        hints->preserve_aspect_ratio = false;
        return true;
    }

    // The window has one size: any size asked for is answered with it.
    static bool adjustSize (const clap_plugin* p, uint32_t* width, uint32_t* height)    { return self (p).getSize (width, height); }

    static bool setSize (const clap_plugin* p, uint32_t width, uint32_t height)
    {
        uint32_t w = 0, h = 0;
        return self (p).getSize (&w, &h) && w == width && h == height;
    }

    static bool setParent (const clap_plugin* p, const clap_window* window)    { return self (p).setParent (window); }
    static bool setTransient (const clap_plugin*, const clap_window*)          { return false; }
    static void suggestTitle (const clap_plugin*, const char*)                 {}
    static bool show (const clap_plugin* p)                                    { return self (p).setVisible (true); }
    static bool hide (const clap_plugin* p)                                    { return self (p).setVisible (false); }

    static constexpr clap_plugin_gui gui { isApiSupported, getPreferredApi, create, destroy, setScale, getSize,
                                           canResize, getResizeHints, adjustSize, setSize, setParent,
                                           setTransient, suggestTitle, show, hide };
};

const clap_plugin_gui* ClapGui::extension()    { return &ClapGuiCallbacks::gui; }

//==============================================================================
// The host calls from its main thread; on Linux the plug-in's message thread is another, so
// every step on the editor holds the framework's message lock (elsewhere it costs nothing).
ClapGui::ClapGui (ClapPlugin& o) : owner (o) {}

ClapGui::~ClapGui()
{
    destroy();
}

bool ClapGui::create (const char* api, bool isFloating)
{
    if (! isOurApi (api, isFloating) || editor != nullptr)
        return false;

    const juce::MessageManagerLock lock;
    editor.reset (owner.getProcessor().createEditorIfNeeded());
    return editor != nullptr;
}

void ClapGui::destroy()
{
    if (editor == nullptr)
        return;

    const juce::MessageManagerLock lock;
    editor.reset();
}

bool ClapGui::getSize (uint32_t* width, uint32_t* height) const
{
    if (editor == nullptr || width == nullptr || height == nullptr)
        return false;

    const juce::MessageManagerLock lock;
    *width = (uint32_t) editor->getWidth();
    *height = (uint32_t) editor->getHeight();
    return true;
}

bool ClapGui::setParent (const clap_window* window)
{
    if (editor == nullptr || window == nullptr || ! isOurApi (window->api, false))
        return false;

   #if JUCE_WINDOWS
    auto* parent = window->win32;
   #else
    auto* parent = reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (window->x11));
   #endif

    if (parent == nullptr)
        return false;

    const juce::MessageManagerLock lock;
    const auto flags = editor->getWantsKeyboardFocus() ? 0 : juce::ComponentPeer::windowIgnoresKeyPresses;
    editor->setOpaque (true);
    editor->addToDesktop (flags, parent);
    editor->setVisible (true);
    return true;
}

bool ClapGui::setVisible (bool shouldBeVisible)
{
    if (editor == nullptr)
        return false;

    const juce::MessageManagerLock lock;
    editor->setVisible (shouldBeVisible);
    return true;
}
