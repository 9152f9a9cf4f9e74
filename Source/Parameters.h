#pragma once

#include <juce_core/juce_core.h>

/** The plug-in's parameter IDs and display names. Saved sessions and host automation refer
    to the IDs, so they never change. */
extern const juce::String lowCleanID;
extern const juce::String lowCleanName;
extern const juce::String midCleanID;
extern const juce::String midCleanName;
extern const juce::String highCleanID;
extern const juce::String highCleanName;
extern const juce::String mixID;
extern const juce::String mixName;

namespace ParameterText
{
    /** "0" for anything below 0.01, otherwise the value with two decimals ("12.50"). */
    juce::String valueToText (float value, int maximumStringLength);

    /** The leading number of the text, 0 when there is none. Not-a-number reads as 0, so it can
        never reach a parameter; infinities are left for the range to clamp. */
    float textToValue (const juce::String& text);
}
