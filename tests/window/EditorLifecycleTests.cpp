// The window's life cycle as a host drives it: opened, closed and opened again; closed while a
// label is shown or its text field holds typed text; parameters changed from another thread
// while it is open. These also run in the address-sanitizer build (build-fuzz).

#include "OnScreenEditor.h"

#include <thread>

using namespace WindowTestHelpers;

namespace
{
    /** Stands in as the default look while an editor closes: a knob whose own style is cleared
        falls back to it, so it sees each knob let go of its style, and whether the editor's
        styles still existed at that moment. */
    struct DetachWatcher final : juce::LookAndFeel_V4
    {
        explicit DetachWatcher (const std::array<Pair, 4>& pairs)
        {
            for (auto& pair : pairs)
                styles.emplace_back (&pair.knob->getLookAndFeel());

            juce::LookAndFeel::setDefaultLookAndFeel (this);
        }

        ~DetachWatcher() override   { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        juce::ImageEffectFilter* getSliderEffect (juce::Slider& slider) override
        {
            const auto stylesAlive = std::all_of (styles.begin(), styles.end(), [] (auto& s) { return s != nullptr; });
            detached.emplace_back (&slider, stylesAlive);
            return juce::LookAndFeel_V4::getSliderEffect (slider);
        }

        std::vector<juce::WeakReference<juce::LookAndFeel>> styles;
        std::vector<std::pair<juce::Slider*, bool>> detached;
    };

    void expectEveryKnobLetGoOfItsStyleFirst (const DetachWatcher& watcher, const std::array<Pair, 4>& pairs)
    {
        for (const auto& pair : pairs)
        {
            const auto found = std::find_if (watcher.detached.begin(), watcher.detached.end(),
                                             [&] (auto& d) { return d.first == pair.knob; });
            ASSERT_NE (found, watcher.detached.end()) << "a knob kept its style to the end";
            EXPECT_TRUE (found->second) << "a knob let go of its style after the style was gone";
        }
    }
}

TEST (EditorLifecycle, ClosingTellsTheProcessorBeforeTheEditorGoes)
{
    // What the processor says its editor is while the editor is being deleted, seen from one of
    // its knobs, which go while the editor is still whole. A processor that still names it then
    // would be left pointing at freed memory where JUCE keeps a plain pointer, and would hand
    // that back the next time the window opens.
    struct DeletionProbe final : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component&) override
        {
            deleted = true;
            stillNamed = processor->getActiveEditor() == editor;
        }

        juce::AudioProcessor* processor = nullptr;
        juce::AudioProcessorEditor* editor = nullptr;
        bool deleted = false, stillNamed = true;
    };

    OnScreenEditor window;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_EQ (window.processor->getActiveEditor(), window.editor.get());

        DeletionProbe probe;
        probe.processor = window.processor.get();
        probe.editor = window.editor.get();
        window.pairs[0].knob->addComponentListener (&probe);
        window.close();

        ASSERT_TRUE (probe.deleted);
        EXPECT_FALSE (probe.stillNamed) << "the processor still named its editor while it was deleted";
        EXPECT_EQ (window.processor->getActiveEditor(), nullptr);

        window.open();
    }
}

TEST (EditorLifecycle, OpeningClosingAndReopeningChangesNoParameter)
{
    OnScreenEditor window;
    const std::array<float, 4> values { 11.11f, 22.22f, 33.33f, 44.44f };

    for (size_t i = 0; i < 4; ++i)
        window.setValue (i, values[i]);

    const auto state = TestHelpers::saveState (*window.processor);

    for (int round = 0; round < 3; ++round)
    {
        for (auto& pair : window.pairs)
            window.moveTo (window.centreOf (*pair.knob));

        window.close();
        window.open();

        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (window.pairs[i].knob->getValue(), values[i], 1.0e-4);
    }

    window.close();
    EXPECT_EQ (TestHelpers::saveState (*window.processor), state);
}

TEST (EditorLifecycle, ClosingWhileALabelIsShownOrEditedLeavesNoKnobOnADestroyedStyle)
{
    enum class Moment { labelShown, textTyped, knobHeld };

    for (const auto moment : { Moment::labelShown, Moment::textTyped, Moment::knobHeld })
    {
        SCOPED_TRACE ((int) moment);
        OnScreenEditor window;
        auto& pair = window.pairs[1];
        window.setValue (1, 25.0f);
        const auto state = TestHelpers::saveState (*window.processor);
        int gestures = 0;
        struct : juce::AudioProcessorParameter::Listener
        {
            void parameterValueChanged (int, float) override {}
            void parameterGestureChanged (int, bool starting) override  { *open += starting ? 1 : -1; }
            int* open = nullptr;
        } gestureCounter;
        gestureCounter.open = &gestures;
        TestHelpers::parameter (*window.processor, midCleanID).addListener (&gestureCounter);

        window.moveTo (window.centreOf (*pair.knob));

        if (moment == Moment::textTyped)
        {
            window.moveTo (pair.label->getScreenBounds().getCentre());
            window.moveTo (pair.label->getScreenBounds().getCentre().translated (4, 0));
            window.click();
            ASSERT_TRUE (dispatchUntil ([&] { return pair.label->getCurrentTextEditor() != nullptr; }));
            window.type (pair, "88");
        }
        else if (moment == Moment::knobHeld)
        {
            window.press();
        }

        ASSERT_TRUE (pair.label->isVisible());
        const auto pairs = window.pairs;

        {
            DetachWatcher watcher { pairs };
            window.close();
            expectEveryKnobLetGoOfItsStyleFirst (watcher, pairs);
        }

        TestHelpers::parameter (*window.processor, midCleanID).removeListener (&gestureCounter);
        EXPECT_EQ (gestures, 0) << "a change gesture was left open for the host";

        if (moment == Moment::knobHeld)
        {
            // The button comes up with no window to see it, so the framework still thinks it
            // is held; a click on a new window puts that right for the tests that follow.
            xdotool ({ "mouseup", "1" });
            window.open();
            const auto spot = window.onScreen (*window.editor, { 600, 300 });
            xdotool ({ "mousemove", juce::String (spot.x), juce::String (spot.y), "click", "1" });
            EXPECT_TRUE (dispatchUntil ([] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); }));
            window.close();
        }

        // Closing the window is no commit: the typed text goes with it.
        EXPECT_EQ (TestHelpers::saveState (*window.processor), state);
    }
}

TEST (EditorLifecycle, ParameterChangesFromAnotherThreadReachTheKnobsOnTheMessageThread)
{
    struct ThreadCheck final : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override
        {
            ++calls;
            offTheMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
        }

        int calls = 0, offTheMessageThread = 0;
    };

    OnScreenEditor window;
    ThreadCheck check;

    for (auto& pair : window.pairs)
        pair.knob->addListener (&check);

    window.moveTo (window.centreOf (*window.pairs[0].knob));

    std::thread host ([&]
    {
        for (int step = 1; step <= 200; ++step)
            for (size_t i = 0; i < 4; ++i)
                TestHelpers::setValue (*window.processor, TestHelpers::parameterIDs()[i], (float) step * 0.5f - (float) i);
    });
    host.join();

    EXPECT_TRUE (dispatchUntil ([&]
    {
        for (size_t i = 0; i < 4; ++i)
            if (std::abs (window.pairs[i].knob->getValue() - (100.0 - (double) i)) > 1.0e-4)
                return false;

        return true;
    })) << "the knobs never caught up with the parameters";

    EXPECT_GT (check.calls, 0);
    EXPECT_EQ (check.offTheMessageThread, 0);
    EXPECT_EQ (window.pairs[0].label->getText(), "100.00 %") << "the shown label follows too";

    for (auto& pair : window.pairs)
        pair.knob->removeListener (&check);
}
