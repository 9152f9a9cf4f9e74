/*
 * Checks the four float parameters as a host sees them: ids, names, ranges, defaults and order. It
 * also covers text conversion through ParameterText, snapping to the 0.01 grid, clamping to 0 to
 * 100, and the handling of values that are not finite. Each test builds a fresh processor with
 * makeProcessor. Reads through value() are checked against getStoredAmount, the processor's own
 * copy of each amount, so the two stay in step.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TestHelpers;

TEST (Parameters, IdsNamesRangesAndDefaultsInOrder)
{
    struct Expected { const char* id; const char* name; float defaultValue; };
    // The index order must be Low, Mid, High, Mix, the same order getStoredAmount and the DspTests
    // settings arrays use; Mix defaults to 100 and the rest to 0.
    const Expected expected[] {
        { "lowClean",  "Low Clean",  0.0f },
        { "midClean",  "Mid Clean",  0.0f },
        { "highClean", "High Clean", 0.0f },
        { "mix",       "Mix",        100.0f },
    };

    auto p = makeProcessor();
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto& e = expected[i];
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr) << e.id;

        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_EQ (param->paramID, e.id);
        // A maximum length of 100 is well above any name, so the full name must come back.
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getLabel(), juce::String());
        EXPECT_EQ (param->getVersionHint(), 1) << e.id;

        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f) << e.id;
        EXPECT_EQ (range.end, 100.0f) << e.id;
        // A 0.01 interval with unit skew is the grid that the snapping and text tests below rely
        // on.
        EXPECT_EQ (range.interval, 0.01f) << e.id;
        EXPECT_EQ (range.skew, 1.0f) << e.id;
        EXPECT_FALSE (range.symmetricSkew) << e.id;

        EXPECT_EQ (param->get(), e.defaultValue) << e.id;
        // The default is also checked through its normalised form, so a default that disagrees
        // with the range would show.
        EXPECT_EQ (param->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue()), e.defaultValue) << e.id;
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_FALSE (param->isOrientationInverted());
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // The stored amounts must already equal the defaults, with no prepare or change made yet.
        EXPECT_EQ (p->getStoredAmount (i), e.defaultValue) << e.id;
    }

    EXPECT_EQ (lowCleanName, "Low Clean");
    EXPECT_EQ (mixName, "Mix");
}

TEST (Parameters, ValueToText)
{
    // Values below 0.01 print as "0", as does 0 itself, while every other value gets two decimals.
    const std::pair<float, const char*> cases[] {
        { 0.0f,    "0" },
        { 0.005f,  "0" },
        { 0.01f,   "0.01" },
        { 12.5f,   "12.50" },
        { 33.33f,  "33.33" },
        { 45.5f,   "45.50" },
        { 99.99f,  "99.99" },
        { 100.0f,  "100.00" },
    };

    for (const auto& [v, text] : cases)
        EXPECT_EQ (ParameterText::valueToText (v, 2), text) << v;

    // The maximum length never shortens the text.
    EXPECT_EQ (ParameterText::valueToText (100.0f, 1), "100.00");
}

TEST (Parameters, TextToValue)
{
    // A trailing unit and a leading space are accepted, while empty and non-numeric text read as
    // 0. No clamping happens here, so -3 stays -3, and exponent notation parses.
    const std::pair<const char*, float> cases[] {
        { "0",         0.0f },
        { "12.34",     12.34f },
        { "45.5",      45.5f },
        { "45.5 %",    45.5f },
        { " 7",        7.0f },
        { "",          0.0f },
        { "letters",   0.0f },
        { "-3",        -3.0f },
        { "1e1",       10.0f },
    };

    for (const auto& [text, v] : cases)
        EXPECT_FLOAT_EQ (ParameterText::textToValue (text), v) << text;
}

TEST (Parameters, HostTextEntryIsSnappedAndClamped)
{
    // Through the host path, 150 clamps to 100, -3 to 0, and 12.345 snaps to 12.35. NaN of either
    // case reads as 0, and infinities go to the matching end.
    const std::pair<const char*, float> cases[] {
        { "150",       100.0f },
        { "-3",        0.0f },
        { "12.345",    12.35f },
        { "nan",       0.0f },
        { "NaN",       0.0f },
        { "inf",       100.0f },
        { "-inf",      0.0f },
        { "INF",       100.0f },
    };

    auto p = makeProcessor();
    auto& param = parameter (*p, highCleanID);

    for (const auto& [text, expected] : cases)
    {
        const auto normalised = param.getValueForText (text);
        // The normalised value must be finite before it is sent, and afterwards both the parameter
        // and the stored amount must match.
        ASSERT_TRUE (std::isfinite (normalised)) << text;

        param.setValueNotifyingHost (normalised);
        const auto v = value (*p, highCleanID);
        EXPECT_TRUE (std::isfinite (v)) << text;
        EXPECT_NEAR (v, expected, 1.0e-4f) << text;
        EXPECT_NEAR (p->getStoredAmount (2), expected, 1.0e-4f) << text;
    }
}

TEST (Parameters, NormalisedValuesSnapToTheGrid)
{
    auto p = makeProcessor();
    auto& param = parameter (*p, lowCleanID);

    // 0.5 normalised over 0 to 100 is 50, and 0.123456 gives 12.3456, which the 0.01 interval
    // rounds to 12.35.
    param.setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ (value (*p, lowCleanID), 50.0f);
    EXPECT_EQ (param.getCurrentValueAsText(), "50.00");

    param.setValueNotifyingHost (0.123456f);
    EXPECT_FLOAT_EQ (value (*p, lowCleanID), 12.35f);
    EXPECT_EQ (param.getCurrentValueAsText(), "12.35");

    // The text at the normalised ends must match valueToText: "0" at the bottom and "100.00" at
    // the top.
    EXPECT_EQ (param.getText (0.0f, 10), "0");
    EXPECT_EQ (param.getText (1.0f, 10), "100.00");
}

// Hosts pass a normalised value on as they got it; one that is not a number changes nothing: not
// the parameter, not the sound, not the saved state. Infinities clamp like any value beyond
// the range.
TEST (Parameters, HostValuesThatAreNotNumbersAreIgnored)
{
    // Every parameter starts each case from 37.5 on a fresh processor, so each case is judged
    // against that known value.
    const std::pair<float, float> cases[] {
        { std::numeric_limits<float>::quiet_NaN(),  37.5f },
        { -std::numeric_limits<float>::quiet_NaN(), 37.5f },
        { std::numeric_limits<float>::infinity(),   100.0f },
        { -std::numeric_limits<float>::infinity(),  0.0f },
    };

    for (const auto& id : parameterIDs())
    {
        for (const auto& [normalised, expected] : cases)
        {
            auto p = makeProcessor();
            setValue (*p, id, 37.5f);
            p->prepareToPlay (48000.0, 64);
            parameter (*p, id).setValueNotifyingHost (normalised);

            EXPECT_FLOAT_EQ (value (*p, id), expected) << id << " given " << normalised;

            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            // A single 0.5 impulse on channel 0 is processed, and every output sample must stay
            // finite.
            buffer.setSample (0, 0, 0.5f);
            juce::MidiBuffer midi;
            p->processBlock (buffer, midi);

            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << id << " given " << normalised;

            const auto state = saveState (*p);
            // The saved state is read as text, skipping 8 leading bytes and the final byte, so a
            // non-finite value written anywhere in it would show.
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
            EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << text;
        }
    }
}

// Should a parameter's value ever be not a number (a framework that lets one through), the
// processor keeps using its last good value.
TEST (Parameters, TheProcessorKeepsItsLastGoodValue)
{
    auto p = makeProcessor();

    // Amounts 10, 20, 30 and 40 go to the four parameters in order.
    for (size_t i = 0; i < 4; ++i)
        setValue (*p, parameterIDs()[i], 10.0f * (float) (i + 1));

    for (const auto& id : parameterIDs())
        p->valueTreeState.getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());

    // updateParameters must leave the stored amounts at 10, 20, 30 and 40 rather than taking NaN.
    p->updateParameters();

    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (p->getStoredAmount (i), 10.0f * (float) (i + 1)) << i;
}
