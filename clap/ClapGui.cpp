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
    static bool setScale (const clap_plugin* p, double scale)                      { return self (p).setScale (scale); }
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

    static bool setSize (const clap_plugin* p, uint32_t width, uint32_t height)    { return self (p).setSize (width, height); }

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
// The host's scale is the editor's transform, as the framework's own formats apply it: the
// editor keeps its 700 × 400 layout, so knobs and labels are hit where they are drawn, and
// draws its artwork at the host's pixels. The frame is the window the host holds, the
// editor's size in those pixels.
class ClapGui::Frame final : public juce::Component
{
public:
    explicit Frame (juce::AudioProcessorEditor* e) : editor (e)
    {
        setOpaque (true);
        editor->setOpaque (true);
        addAndMakeVisible (*editor);
        fitEditor();
    }

    ~Frame() override
    {
        editor->processor.editorBeingDeleted (editor.get());
    }

    void setScale (double scale)
    {
        editor->setScaleFactor ((float) scale);
        fitEditor();
    }

    bool wantsKeys() const    { return editor->getWantsKeyboardFocus(); }

    void paint (juce::Graphics& g) override    { g.fillAll (juce::Colours::black); }
    void childBoundsChanged (juce::Component*) override    { fitEditor(); }

private:
    void fitEditor()
    {
        editor->setTopLeftPosition (0, 0);
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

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
    if (! isOurApi (api, isFloating) || frame != nullptr)
        return false;

    const juce::MessageManagerLock lock;
    auto* editor = owner.getProcessor().createEditorIfNeeded();

    if (editor == nullptr)
        return false;

    frame = std::make_unique<Frame> (editor);
    frame->setScale (scale);
    return true;
}

void ClapGui::destroy()
{
    if (frame == nullptr)
        return;

    const juce::MessageManagerLock lock;
    frame.reset();
}

// A scale is kept for the next window too: hosts tell it once per window, not always before it.
// One the window is not drawn at (not a number, or outside the bounds) changes nothing.
bool ClapGui::setScale (double newScale)
{
   #if JUCE_WINDOWS
    // The framework's Win32 window already follows its monitor's DPI; a host's scale on top of
    // that has not been tried, and the two must never stack, so the window keeps the monitor's.
    juce::ignoreUnused (newScale);
    return false;
   #else
    if (! (newScale >= minScale && newScale <= maxScale))
        return false;

    scale = newScale;

    if (frame != nullptr)
    {
        const juce::MessageManagerLock lock;
        frame->setScale (scale);
    }

    return true;
   #endif
}

// Sizes in the host's pixels (physical on X11 and Win32), the frame's size.
bool ClapGui::getSize (uint32_t* width, uint32_t* height) const
{
    if (frame == nullptr || width == nullptr || height == nullptr)
        return false;

    const juce::MessageManagerLock lock;
    *width = (uint32_t) frame->getWidth();
    *height = (uint32_t) frame->getHeight();
    return true;
}

// The window has one size at each scale: only that one is accepted.
bool ClapGui::setSize (uint32_t width, uint32_t height) const
{
    uint32_t w = 0, h = 0;
    return getSize (&w, &h) && w == width && h == height;
}

bool ClapGui::setParent (const clap_window* window)
{
    if (frame == nullptr || window == nullptr || ! isOurApi (window->api, false))
        return false;

   #if JUCE_WINDOWS
    auto* parent = window->win32;
   #else
    auto* parent = reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (window->x11));
   #endif

    if (parent == nullptr)
        return false;

    const juce::MessageManagerLock lock;
    const auto flags = frame->wantsKeys() ? 0 : juce::ComponentPeer::windowIgnoresKeyPresses;
    frame->addToDesktop (flags, parent);
    frame->setVisible (true);
    return true;
}

bool ClapGui::setVisible (bool shouldBeVisible)
{
    if (frame == nullptr)
        return false;

    const juce::MessageManagerLock lock;
    frame->setVisible (shouldBeVisible);
    return true;
}
