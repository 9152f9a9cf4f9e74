#pragma once

// Where JUCE 7 (the Windows build, on Debian 12's 7.0.5) and JUCE 8 (the Linux build, and macOS)
// differ in what our code calls, in one place.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The framework's message pump (Linux and Windows), the step its dispatch loop repeats; the build
// permits no modal loops, so there is no public way to run the loop for a while. JUCE 8 moved it
// into its detail namespace.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#else
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#endif

namespace FrameworkCompat
{
    /** A deliberate exact comparison. JUCE 8's recommended warnings flag == on floating-point
        values, and its exactlyEqual says the comparison is meant; JUCE 7 has neither. */
    template <typename Type>
    constexpr bool exactlyEqual (Type a, Type b)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::exactlyEqual (a, b);
       #else
        return a == b;
       #endif
    }

    /** Runs one waiting message; false when none was waiting. */
    inline bool dispatchNextMessage()
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::detail::dispatchNextMessageOnSystemQueue (true);
       #else
        return juce::dispatchNextMessageOnSystemQueue (true);
       #endif
    }

    /** The AAX plug-in ID the framework gives a main-bus configuration. JUCE 8 asks the
        processor's AAX client extensions, JUCE 7 the processor itself. */
    inline juce::int32 aaxPluginIdFor (juce::AudioProcessor& processor, const juce::AudioChannelSet& input,
                                       const juce::AudioChannelSet& output, bool audioSuite)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return processor.getAAXClientExtensions().getPluginIDForMainBusConfig (input, output, audioSuite);
       #else
        return processor.getAAXPluginIDForMainBusConfig (input, output, audioSuite);
       #endif
    }

    /** A font measured as JUCE 7 measured fonts, so text sits where it always did. */
    inline juce::Font legacyFont (const juce::String& name, float height, int style)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::FontOptions (name, height, style).withMetricsKind (juce::TypefaceMetricsKind::legacy);
       #else
        return juce::Font (name, height, style);
       #endif
    }

    /** A font of the given typeface, at the framework's default height. */
    inline juce::Font fontOf (const juce::Typeface::Ptr& typeface)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::FontOptions (typeface);
       #else
        return juce::Font (typeface);
       #endif
    }
}
