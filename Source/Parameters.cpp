#include "Parameters.h"

#include <cmath>

const juce::String lowCleanID    { "lowClean" };
const juce::String lowCleanName  { "Low Clean" };
const juce::String midCleanID    { "midClean" };
const juce::String midCleanName  { "Mid Clean" };
const juce::String highCleanID   { "highClean" };
const juce::String highCleanName { "High Clean" };
const juce::String mixID         { "mix" };
const juce::String mixName       { "Mix" };

namespace ParameterText
{
    juce::String valueToText (float value, int /*maximumStringLength*/)
    {
        // The same as truncating value * 100 to an integer and testing for 0, without the
        // undefined cast for values far outside the range.
        if (std::abs (value * 100.0f) < 1.0f)
            return "0";

        return juce::String (static_cast<double> (value), 2);
    }

    float textToValue (const juce::String& text)
    {
        if (text == "0")
            return 0.0f;

        const auto value = text.getFloatValue();
        return std::isnan (value) ? 0.0f : value;
    }
}
