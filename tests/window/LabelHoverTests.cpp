// The value labels in a real window, driven by the real pointer and keyboard (xdotool through
// the X server): what the user sees appear and disappear as the pointer moves, drags and types.

#include "OnScreenEditor.h"

using namespace WindowTestHelpers;

namespace
{
    const char* pairNames[] { "low", "mid", "high", "mix" };

    std::vector<bool> shownLabels (OnScreenEditor& window)
    {
        std::vector<bool> shown;

        for (auto& pair : window.pairs)
            shown.push_back (pair.label->isVisible());

        return shown;
    }

    std::vector<bool> only (size_t index)
    {
        std::vector<bool> shown (4, false);
        shown[index] = true;
        return shown;
    }

    /** Every change of a component's visibility, in order. */
    struct VisibilityRecorder final : juce::ComponentListener
    {
        explicit VisibilityRecorder (juce::Component& c) : component (c)   { component.addComponentListener (this); }
        ~VisibilityRecorder() override                                    { component.removeComponentListener (this); }

        void componentVisibilityChanged (juce::Component& c) override     { changes.push_back (c.isVisible()); }

        juce::Component& component;
        std::vector<bool> changes;
    };

    // A point on the window's background, clear of every knob and label.
    juce::Point<int> background (OnScreenEditor& window)   { return window.onScreen (*window.editor, { 600, 300 }); }
}

TEST (LabelHover, PointerOnAKnobShowsItsOwnLabelWithTheValueAndLeavingHidesIt)
{
    OnScreenEditor window;

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (pairNames[i]);
        auto& pair = window.pairs[i];
        window.setValue (i, 12.35f + 10.0f * (float) i);

        window.moveTo (window.centreOf (*pair.knob));
        EXPECT_EQ (shownLabels (window), only (i));
        EXPECT_EQ (pair.label->getText(), Editor::valueTextFor (12.35f + 10.0f * (float) i));

        // While shown, the label follows a change from the host.
        window.setValue (i, 37.5f);
        EXPECT_EQ (pair.label->getText(), "37.50 %");

        window.moveTo (background (window));
        EXPECT_EQ (shownLabels (window), std::vector<bool> (4, false));
    }
}

TEST (LabelHover, DraggingOffTheKnobKeepsTheLabelUpdatingUntilTheButtonComesUp)
{
    OnScreenEditor window;
    auto& pair = window.pairs[0];
    const auto centre = window.centreOf (*pair.knob);
    window.setValue (0, 0.0f);

    // Released off the knob: the label goes.
    window.moveTo (centre);
    window.press();
    window.moveTo (centre.translated (40, -50));
    EXPECT_TRUE (pair.label->isVisible());
    EXPECT_NEAR (window.value (0), 20.0f, 0.01f);
    EXPECT_EQ (pair.label->getText(), "20.00 %");
    window.moveTo (centre.translated (80, -100));
    EXPECT_EQ (pair.label->getText(), "40.00 %");
    window.release();
    EXPECT_FALSE (pair.label->isVisible());

    // Dragged off and back, released over the knob: the label stays.
    window.moveTo (centre.translated (1, 1));
    window.press();
    window.moveTo (centre.translated (60, 30));
    window.moveTo (centre.translated (2, 5));
    window.release();
    EXPECT_TRUE (pair.label->isVisible());
    EXPECT_EQ (pair.label->getText(), Editor::valueTextFor (window.value (0)));
}

TEST (LabelHover, MovingFromAKnobUpIntoItsLabelsPlaceHidesThenShowsIt)
{
    OnScreenEditor window;

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (pairNames[i]);
        auto& pair = window.pairs[i];
        const auto labelArea = pair.label->getScreenBounds();

        window.moveTo (window.centreOf (*pair.knob));
        EXPECT_TRUE (pair.label->isVisible());

        // The gap between the knob's top and the label's bottom.
        window.moveTo ({ labelArea.getCentreX(), labelArea.getBottom() + 1 });
        EXPECT_FALSE (pair.label->isVisible());

        window.setValue (i, 66.6f);
        window.moveTo (labelArea.getCentre());
        EXPECT_TRUE (pair.label->isVisible());
        EXPECT_EQ (pair.label->getText(), "66.60 %");

        // The label now covers its area: moving within it keeps it, leaving the area hides it.
        window.moveTo (labelArea.getCentre().translated (-20, 3));
        EXPECT_TRUE (pair.label->isVisible());
        window.moveTo (background (window));
        EXPECT_EQ (shownLabels (window), std::vector<bool> (4, false));
    }
}

TEST (LabelHover, AHostChangeWhileHiddenShowsWhenTheLabelNextShows)
{
    OnScreenEditor window;
    auto& pair = window.pairs[3];

    window.moveTo (window.centreOf (*pair.knob));
    window.moveTo (background (window));
    const auto textWhileHidden = pair.label->getText();

    window.setValue (3, 12.35f);
    EXPECT_FALSE (pair.label->isVisible());
    EXPECT_EQ (pair.label->getText(), textWhileHidden);

    window.moveTo (window.centreOf (*pair.knob));
    EXPECT_EQ (pair.label->getText(), "12.35 %");
}

TEST (LabelHover, ATypedValueIsCommittedByReturnOrByClickingElsewhere)
{
    OnScreenEditor window;
    auto& pair = window.pairs[1];
    const auto labelArea = pair.label->getScreenBounds();

    const auto openTextField = [&]
    {
        window.moveTo (labelArea.getCentre());
        window.moveTo (labelArea.getCentre().translated (5, 0));
        window.click();
        EXPECT_TRUE (dispatchUntil ([&] { return pair.label->getCurrentTextEditor() != nullptr; })) << "no text field";
    };

    openTextField();
    window.type (pair, "42");
    {
        // The closing field hides the label; with the pointer still in its place, the hover area
        // shows it again at once (the framework re-checks the pointer), with the new value.
        VisibilityRecorder visibility { *pair.label };
        window.pressKey ("Return");
        EXPECT_TRUE (dispatchUntil ([&] { return pair.label->getCurrentTextEditor() == nullptr; }));
        window.moveTo (labelArea.getCentre().translated (-10, 2));
        EXPECT_EQ (visibility.changes, std::vector<bool> ({ false, true }));
    }
    EXPECT_FLOAT_EQ (window.value (1), 42.0f);
    EXPECT_TRUE (pair.label->isVisible());
    EXPECT_EQ (pair.label->getText(), "42.00 %");

    openTextField();
    window.type (pair, "33");
    window.moveTo (background (window));
    EXPECT_TRUE (pair.label->isVisible()) << "the label stays while its field is open";
    window.click();
    EXPECT_TRUE (dispatchUntil ([&] { return pair.label->getCurrentTextEditor() == nullptr; }));
    EXPECT_FLOAT_EQ (window.value (1), 33.0f);
    EXPECT_FALSE (pair.label->isVisible());
}
