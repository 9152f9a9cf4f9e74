// Sorvane's window at the host's scale, in a host window of ours on the virtual display:
// Sorvane.clap told the scale through its gui extension, the VST3 through its view's content
// scale. Sizes are in the host's pixels; what the window shows is read back from the X server
// and compared with the background artwork, which is painted at twice the window's size.

#include "BinaryData.h"
#include "ClapHost.h"
#include "EditorOwner.h"
#include "FrameworkCompat.h"
#include "GuiConstants.h"
#include "HostedPlugin.h"
#include "window/XServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <limits>

#include <X11/Xlib.h>

using namespace HostedPlugin;

namespace juce
{
    // Sizes read as text in a failure's message.
    template <typename T>
    void PrintTo (const Rectangle<T>& r, std::ostream* os)    { *os << r.toString(); }
}

namespace
{
    /** The window's size in the host's pixels at a scale: 700 × 400 scaled as the framework
        scales a component's bounds. */
    juce::Rectangle<int> physicalBounds (double scale)
    {
        return juce::Rectangle<int> (GuiConstants::editorWidth, GuiConstants::editorHeight)
                   .transformedBy (juce::AffineTransform::scale ((float) scale));
    }

    std::unique_ptr<ClapHost::Plugin> loadClap()
    {
        std::string error;
        auto plugin = ClapHost::load (bundlePath ("SORVANE_CLAP_BUNDLE", SORVANE_CLAP_BUNDLE).toStdString(), error);
        EXPECT_NE (plugin, nullptr) << error;

        if (plugin != nullptr && ! plugin->activate (48000.0, 512))
        {
            ADD_FAILURE() << "the plug-in did not activate";
            return nullptr;
        }

        return plugin;
    }

    /** A host's window for the plug-in's, at the screen's top-left corner (the virtual display
        has no window manager to move it). */
    struct HostWindow
    {
        HostWindow (int width, int height)
            : display (XOpenDisplay (nullptr)),
              window (display != nullptr ? XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                                                (unsigned int) width, (unsigned int) height, 0, 0, 0)
                                         : 0)
        {
            if (display != nullptr)
            {
                XMapWindow (display, window);
                XSync (display, False);
            }
        }

        ~HostWindow()
        {
            if (display != nullptr)
            {
                XDestroyWindow (display, window);
                XCloseDisplay (display);
            }
        }

        /** The size the X server gives the plug-in's window inside this one; empty if none. */
        juce::Rectangle<int> childBounds() const
        {
            ::Window root = 0, parent = 0, * children = nullptr;
            unsigned int count = 0;
            juce::Rectangle<int> bounds;
            XSync (display, False);

            if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count == 1)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, children[0], &attributes) != 0)
                    bounds = { attributes.x, attributes.y, attributes.width, attributes.height };
            }

            if (children != nullptr)
                XFree (children);

            return bounds;
        }

        clap_window clapWindow() const
        {
            clap_window w {};
            w.api = CLAP_WINDOW_API_X11;
            w.x11 = window;
            return w;
        }

        ::Display* display;
        ::Window window;
    };

    /** Sorvane.clap's window opened in a host window at a scale, as a host opens it. */
    struct OpenClapWindow
    {
        OpenClapWindow (ClapHost::Plugin& p, double scale)
            : plugin (p), host (physicalBounds (scale).getWidth(), physicalBounds (scale).getHeight())
        {
            EXPECT_NE (host.display, nullptr);
            opened = host.display != nullptr
                  && plugin.gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false)
                  && plugin.gui->set_scale (plugin.plugin, scale);
            const auto window = host.clapWindow();
            opened = opened && plugin.gui->set_parent (plugin.plugin, &window) && plugin.gui->show (plugin.plugin);
        }

        ~OpenClapWindow()
        {
            plugin.gui->destroy (plugin.plugin);
            plugin.pumpEvents (100);
        }

        juce::Rectangle<int> reportedSize() const
        {
            uint32_t width = 0, height = 0;
            plugin.gui->get_size (plugin.plugin, &width, &height);
            return { (int) width, (int) height };
        }

        ClapHost::Plugin& plugin;
        HostWindow host;
        bool opened = false;
    };

    /** Waits until the X server gives the plug-in's window this size, or two seconds pass. */
    juce::Rectangle<int> childBoundsOnceItIs (const HostWindow& host, juce::Rectangle<int> expected,
                                              const std::function<void (int)>& pump)
    {
        auto bounds = host.childBounds();

        for (int i = 0; i < 40 && bounds != expected; ++i)
        {
            pump (50);
            bounds = host.childBounds();
        }

        return bounds;
    }

    /** How a screenshot of the window differs from the artwork at the window's size, leaving
        out each knob and value label (drawn over the artwork) with a margin. */
    struct Difference
    {
        int pixels = 0;           // pixels whose largest channel difference exceeds the tolerance
        int largest = 0;          // the largest channel difference seen
        double mean = 0.0;        // the mean of each pixel's largest channel difference
    };

    /** The largest difference in a channel allowed between the screen and the artwork: the
        framework's scaling and ours round differently by a step or two. */
    constexpr int tolerance = 4;

    Difference differenceFromArtwork (const juce::Image& shot, double scale)
    {
        static const auto artwork = juce::ImageFileFormat::loadFrom (BinaryData::background_png,
                                                                     (size_t) BinaryData::background_pngSize);
        const auto size = physicalBounds (scale);
        const auto reference = size == artwork.getBounds() ? artwork
                                                           : artwork.rescaled (size.getWidth(), size.getHeight(),
                                                                               juce::Graphics::highResamplingQuality);
        juce::RectangleList<int> masked;
        for (const auto& pair : GuiConstants::pairLayouts)
            for (const auto& area : { pair.knob, pair.label })
                masked.add (area.expanded (6).transformedBy (juce::AffineTransform::scale ((float) scale)));

        Difference d;
        double sum = 0.0;
        int counted = 0;

        for (int y = 0; y < std::min (shot.getHeight(), reference.getHeight()); ++y)
        {
            for (int x = 0; x < std::min (shot.getWidth(), reference.getWidth()); ++x)
            {
                if (masked.containsPoint ({ x, y }))
                    continue;

                const auto a = shot.getPixelAt (x, y), b = reference.getPixelAt (x, y);
                const auto diff = std::max ({ std::abs (a.getRed() - b.getRed()),
                                              std::abs (a.getGreen() - b.getGreen()),
                                              std::abs (a.getBlue() - b.getBlue()) });
                d.largest = std::max (d.largest, diff);
                d.pixels += diff > tolerance ? 1 : 0;
                sum += diff;
                ++counted;
            }
        }

        d.mean = counted > 0 ? sum / counted : 255.0;
        return d;
    }

    /** What the screen shows of a window at the screen's top-left corner (as much of it as
        the screen holds), once it shows the artwork or two seconds have passed. */
    Difference artworkOnScreen (double scale, const std::function<void (int)>& pump)
    {
        auto* display = XOpenDisplay (nullptr);
        const auto screen = display != nullptr ? juce::Rectangle<int> (DisplayWidth (display, DefaultScreen (display)),
                                                                       DisplayHeight (display, DefaultScreen (display)))
                                               : juce::Rectangle<int>();
        if (display != nullptr)
            XCloseDisplay (display);

        const auto area = physicalBounds (scale).getIntersection (screen);
        Difference d;
        d.pixels = area.getWidth() * area.getHeight();

        for (int i = 0; i < 40 && d.pixels > 0; ++i)
        {
            pump (50);
            d = differenceFromArtwork (grabScreen (area), scale);
        }

        return d;
    }

    void xdotool (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        ASSERT_TRUE (process.start (command));
        process.waitForProcessToFinish (10000);
    }

    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! FrameworkCompat::dispatchNextMessage())
                juce::Thread::sleep (5);
    }

    const double scales[] { 1.0, 1.25, 1.5, 2.0, 3.0 };
}

//==============================================================================
// At each scale the window's size is the host's pixels: what get_size and adjust_size report,
// the one size set_size accepts, and the size the X server gives the window.
TEST (ClapWindowScale, WindowIsItsSizeTimesTheScaleInTheHostsPixels)
{
    const auto plugin = loadClap();
    ASSERT_NE (plugin, nullptr);

    for (const auto scale : scales)
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const auto expected = physicalBounds (scale);
        const OpenClapWindow window (*plugin, scale);
        ASSERT_TRUE (window.opened);

        EXPECT_EQ (window.reportedSize(), expected);

        uint32_t width = 5000, height = 10;
        EXPECT_TRUE (plugin->gui->adjust_size (plugin->plugin, &width, &height));
        EXPECT_EQ (juce::Rectangle<int> ((int) width, (int) height), expected);
        EXPECT_TRUE (plugin->gui->set_size (plugin->plugin, (uint32_t) expected.getWidth(), (uint32_t) expected.getHeight()));
        EXPECT_EQ (plugin->gui->set_size (plugin->plugin, 700, 400), expected == juce::Rectangle<int> (700, 400));

        EXPECT_EQ (childBoundsOnceItIs (window.host, expected, [&] (int ms) { plugin->pumpEvents (ms); }), expected);
    }
}

// A scale the host changes while the window is open re-lays the open window.
TEST (ClapWindowScale, ANewScaleResizesTheOpenWindow)
{
    const auto plugin = loadClap();
    ASSERT_NE (plugin, nullptr);
    const OpenClapWindow window (*plugin, 1.0);
    ASSERT_TRUE (window.opened);
    XResizeWindow (window.host.display, window.host.window, 2100, 1200);

    for (const auto scale : { 2.0, 1.25, 3.0, 1.5, 1.0 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        EXPECT_TRUE (plugin->gui->set_scale (plugin->plugin, scale));
        EXPECT_EQ (window.reportedSize(), physicalBounds (scale));
        EXPECT_EQ (childBoundsOnceItIs (window.host, physicalBounds (scale), [&] (int ms) { plugin->pumpEvents (ms); }),
                   physicalBounds (scale));
    }
}

// A scale the window is not drawn at is refused, and the window keeps the size it had.
TEST (ClapWindowScale, ScalesItCannotDrawAreRefusedAndChangeNothing)
{
    const auto plugin = loadClap();
    ASSERT_NE (plugin, nullptr);
    const OpenClapWindow window (*plugin, 1.5);
    ASSERT_TRUE (window.opened);

    const double refused[] { 0.0, -0.0, -1.0, -2.0, 0.1, 4.5, 100.0, 1.0e300,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min() };

    for (const auto scale : refused)
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        EXPECT_FALSE (plugin->gui->set_scale (plugin->plugin, scale));
        EXPECT_EQ (window.reportedSize(), physicalBounds (1.5));
    }

    plugin->pumpEvents (200);
    EXPECT_EQ (window.host.childBounds(), physicalBounds (1.5));

    // The largest scale the window is drawn at still opens.
    EXPECT_TRUE (plugin->gui->set_scale (plugin->plugin, 4.0));
    EXPECT_EQ (window.reportedSize(), physicalBounds (4.0));
}

// At twice the size the artwork's own pixels are on the screen, one for one; at 1.5 the artwork
// scaled down once, with high quality. Anything drawn at another size or place differs by far
// more (a window drawn at 100 % in the host's window at 200 % by 130 on average).
TEST (ClapWindowScale, DrawsTheArtworkAtTheHostsPixels)
{
    const auto plugin = loadClap();
    ASSERT_NE (plugin, nullptr);

    for (const auto scale : { 2.0, 1.5 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const OpenClapWindow window (*plugin, scale);
        ASSERT_TRUE (window.opened);

        const auto d = artworkOnScreen (scale, [&] (int ms) { plugin->pumpEvents (ms); });
        EXPECT_EQ (d.pixels, 0) << "largest difference " << d.largest << ", mean " << d.mean;
    }
}

// A drag of the same length in the window's own terms turns Low Clean by the same amount at
// every scale: the real pointer lands on the knob drawn there.
TEST (ClapWindowScale, ADragTurnsLowCleanAsAtOriginalSize)
{
    std::vector<double> values;

    for (const auto scale : { 1.0, 1.5, 2.0 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const auto plugin = loadClap();
        ASSERT_NE (plugin, nullptr);
        const auto low = plugin->idOf (parameterNames()[0].toStdString());

        {
            const OpenClapWindow window (*plugin, scale);
            ASSERT_TRUE (window.opened);
            plugin->pumpEvents (500);

            const auto centre = GuiConstants::pairLayouts[0].knob.getCentre().toDouble() * scale;
            const auto at = [&] (double dy) { return juce::StringArray { "mousemove", juce::String (juce::roundToInt (centre.x)),
                                                                         juce::String (juce::roundToInt (centre.y + dy)) }; };
            xdotool (at (0));
            plugin->pumpEvents (200);
            xdotool ({ "mousedown", "1" });
            for (int step = 1; step <= 6; ++step)
            {
                xdotool (at (-10.0 * scale * step));
                plugin->pumpEvents (50);
            }
            xdotool ({ "mouseup", "1" });
            plugin->pumpEvents (300);
        }

        plugin->flush ({});
        values.push_back (plugin->value (low));
    }

    ASSERT_EQ (values.size(), 3u);
    EXPECT_GT (values[0], 0.0) << "the drag did not turn Low Clean";
    EXPECT_DOUBLE_EQ (values[1], values[0]);
    EXPECT_DOUBLE_EQ (values[2], values[0]);
}

//==============================================================================
// The VST3 told a content scale by the framework's host: the view reports its size in the
// host's pixels, the host's window takes it, and the artwork is drawn at that size.
TEST (Vst3WindowScale, ViewTakesTheHostsContentScale)
{
    const auto instance = loadPrepared (Format::vst3, 48000.0, 256);
    ASSERT_NE (instance, nullptr);

    for (const auto scale : { 2.0, 1.5 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        auto editor = openEditor (*instance);
        ASSERT_NE (editor, nullptr);
        editor->setScaleFactor ((float) scale);
        editor->setVisible (true);
        editor->addToDesktop (0);
        pumpMessages (300);

        EXPECT_EQ (editor->getLocalBounds(), physicalBounds (scale));

        const auto d = artworkOnScreen (scale, pumpMessages);
        EXPECT_EQ (d.pixels, 0) << "largest difference " << d.largest << ", mean " << d.mean;

        editor.reset();
        pumpMessages (100);
    }
}
