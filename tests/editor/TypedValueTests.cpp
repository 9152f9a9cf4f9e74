// Values typed into a knob's label: what each text sets, that a change reaches the host as one
// complete gesture, and that Escape or an unchanged text changes nothing. The text field gets
// its keys as the framework delivers them to the focused field.

#include "EditorTestHelpers.h"

using namespace EditorTestHelpers;

namespace
{
    struct GestureRecorder final : juce::AudioProcessorParameter::Listener
    {
        explicit GestureRecorder (juce::AudioProcessorParameter& p) : parameter (p)  { parameter.addListener (this); }
        ~GestureRecorder() override                                                  { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override               { ++changes; }
        void parameterGestureChanged (int, bool starting) override     { ++(starting ? begun : ended); }

        juce::AudioProcessorParameter& parameter;
        int changes = 0, begun = 0, ended = 0;
    };

    /** Points at the knob so its label shows, clicks the label open, types the text over the
        selected value and presses the key. */
    void typeIntoLabel (Pair& pair, const juce::String& text, int keyCode)
    {
        pair.knob->mouseEnter (mouseEvent (*pair.knob, pair.knob->getLocalBounds().getCentre().toFloat()));
        pair.label->showEditor();
        auto* field = pair.label->getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        field->setText (text, false);
        field->keyPressed (juce::KeyPress (keyCode));
        dispatchPendingMessages();
        ASSERT_EQ (pair.label->getCurrentTextEditor(), nullptr) << "the text field stayed open";
    }
}

TEST (TypedValues, EachTextSetsTheValueItReads)
{
    struct Case { const char* typed; float expected; };
    const Case cases[] { { "42", 42.0f }, { "42 %", 42.0f }, { "42%", 42.0f }, { " 42 ", 42.0f },
                         { "150", 100.0f }, { "-3", 0.0f }, { "abc", 0.0f }, { "12.5abc", 12.5f },
                         { "1,5", 1.0f }, { "12.345", 12.35f }, { "1e1", 10.0f },
                         // not-a-number reads as 0, like any text without a number; infinities
                         // go to the nearest end of the range
                         { "nan", 0.0f }, { "NaN %", 0.0f }, { "inf", 100.0f }, { "-inf", 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("typed \"") + c.typed + "\"");
        OpenEditor open;
        auto& pair = open.pair (0);
        TestHelpers::setValue (*open.processor, lowCleanID, 70.0f);
        GestureRecorder recorder { TestHelpers::parameter (*open.processor, lowCleanID) };

        typeIntoLabel (pair, c.typed, juce::KeyPress::returnKey);

        const auto value = TestHelpers::value (*open.processor, lowCleanID);
        EXPECT_TRUE (std::isfinite (value) && std::isfinite (pair.knob->getValue()));
        EXPECT_NEAR (value, c.expected, 1.0e-4f);
        EXPECT_NEAR (pair.knob->getValue(), c.expected, 1.0e-4);
        EXPECT_EQ (recorder.begun, 1);
        EXPECT_EQ (recorder.ended, 1);

        // With the pointer elsewhere the closing field hides the label; back on the knob it
        // shows the new value.
        EXPECT_FALSE (pair.label->isVisible());
        pair.knob->mouseEnter (mouseEvent (*pair.knob, pair.knob->getLocalBounds().getCentre().toFloat()));
        EXPECT_EQ (pair.label->getText(), Editor::valueTextFor (c.expected));

        for (size_t other = 1; other < 4; ++other)
            EXPECT_FALSE (open.pair (other).label->isVisible());
    }
}

TEST (TypedValues, EscapeAnUnchangedTextAndTheCurrentValueChangeNothing)
{
    struct Case { const char* name; const char* typed; int key; };
    const Case cases[] { { "escape", "42", juce::KeyPress::escapeKey },
                         { "unchanged text", "70.00 %", juce::KeyPress::returnKey },
                         { "the current value", "70", juce::KeyPress::returnKey } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenEditor open;
        auto& pair = open.pair (2);
        TestHelpers::setValue (*open.processor, highCleanID, 70.0f);
        GestureRecorder recorder { TestHelpers::parameter (*open.processor, highCleanID) };

        typeIntoLabel (pair, c.typed, c.key);

        EXPECT_FLOAT_EQ (TestHelpers::value (*open.processor, highCleanID), 70.0f);
        EXPECT_EQ (recorder.changes, 0);
        EXPECT_EQ (recorder.begun, 0);
        EXPECT_EQ (recorder.ended, 0);
    }
}
