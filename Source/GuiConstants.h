#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Sizes, places and colours of the plug-in window, kept in one place. The background artwork
    prints each control's name under the knob placed here, so a knob never moves alone. */
namespace GuiConstants
{
    constexpr int editorWidth  = 700;
    constexpr int editorHeight = 400;

    /** Where one knob and its value label sit, in the editor's coordinates. The label's hover
        area takes the label's bounds. */
    struct PairLayout
    {
        juce::Rectangle<int> knob;
        juce::Rectangle<int> label;
    };

    /** Low, mid, high, mix: the cleaning knobs climb the artwork from lower left in steps of
        121 pixels right and 58 up; each label sits 24 pixels above the top of its knob. */
    inline const std::array<PairLayout, 4> pairLayouts {{
        { {  52, 254, 62, 62 }, {  20, 230, 125, 20 } },
        { { 173, 196, 62, 62 }, { 142, 172, 125, 20 } },
        { { 294, 138, 62, 62 }, { 263, 114, 125, 20 } },
        { { 592,  30, 45, 45 }, { 570,   6,  91, 20 } },
    }};

    /** Value labels: white text on black at 70 % opacity. */
    inline const juce::Colour labelBackground { 0xb2000000 };
    inline const juce::Colour labelText       { juce::Colours::white };

    /** Knob discs, as the knob styles read them each time they draw. */
    inline const juce::String yellowDiscColour { "FFDCA200" };
    inline const juce::String blackDiscColour  { "FF000000" };
}
