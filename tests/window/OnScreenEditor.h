#pragma once

#include "EditorTestHelpers.h"
#include "XServer.h"

namespace WindowTestHelpers
{
    using namespace EditorTestHelpers;

    /** Runs xdotool, which moves the real pointer and presses real keys through the X server's
        test extension: the window gets them as it would get a user's. */
    inline void xdotool (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        auto command = arguments;
        command.insert (0, "xdotool");
        ASSERT_TRUE (process.start (command)) << "xdotool is missing (Debian package xdotool)";
        ASSERT_TRUE (process.waitForProcessToFinish (10000));
        ASSERT_EQ (process.getExitCode(), 0u) << command.joinIntoString (" ");
    }

    /** Records the last mouse event the framework delivered anywhere, to know when the X
        server's events for a pointer move or a button have been handled. */
    struct EventProbe final : juce::MouseListener
    {
        EventProbe()    { juce::Desktop::getInstance().addGlobalMouseListener (this); }
        ~EventProbe() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

        void seen (const juce::MouseEvent& e)               { lastPosition = e.getScreenPosition(); ++events; }
        void mouseEnter (const juce::MouseEvent& e) override { seen (e); }
        void mouseExit (const juce::MouseEvent& e) override  { seen (e); }
        void mouseMove (const juce::MouseEvent& e) override  { seen (e); }
        void mouseDrag (const juce::MouseEvent& e) override  { seen (e); }
        void mouseDown (const juce::MouseEvent& e) override  { seen (e); ++downs; }
        void mouseUp (const juce::MouseEvent& e) override    { seen (e); ++ups; }

        juce::Point<int> lastPosition;
        int events = 0, downs = 0, ups = 0;
    };

    /** A processor with its editor in a window of its own on the (virtual) screen, and the
        real pointer and keyboard to drive it. */
    struct OnScreenEditor
    {
        static constexpr juce::Point<int> windowOrigin { 100, 100 };
        static constexpr juce::Point<int> parking { 1200, 950 };    // off the window

        OnScreenEditor()
            : processor (TestHelpers::makeProcessor())
        {
            open();
        }

        ~OnScreenEditor()
        {
            close();
        }

        void open()
        {
            editor = openEditor (*processor);
            pairs = pairsOf (*editor);
            editor->setTopLeftPosition (windowOrigin);
            editor->addToDesktop (0);
            editor->setVisible (true);
            editor->toFront (true);
            EXPECT_TRUE (dispatchUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; }));
            moveTo (parking);
        }

        void close()
        {
            editor.reset();
            dispatchPendingMessages();
        }

        juce::Point<int> onScreen (juce::Component& component, juce::Point<int> local) const
        {
            return component.localPointToGlobal (local);
        }

        juce::Point<int> centreOf (juce::Component& component) const
        {
            return onScreen (component, component.getLocalBounds().getCentre());
        }

        /** Moves the real pointer and waits until the window has handled the move. */
        void moveTo (juce::Point<int> screen)
        {
            xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) });
            const auto handled = dispatchUntil ([&] { return probe.lastPosition == screen; }, 2000);

            // A move outside the window after the pointer had already left brings no event.
            if (! handled)
            {
                EXPECT_FALSE (editor->getScreenBounds().contains (screen)) << "the window never saw the move to " << screen.toString();
            }

            dispatchPendingMessages();
        }

        void press()
        {
            const auto before = probe.downs;
            xdotool ({ "mousedown", "1" });
            EXPECT_TRUE (dispatchUntil ([&] { return probe.downs > before; }));
            dispatchPendingMessages();
        }

        void release()
        {
            const auto before = probe.ups;
            xdotool ({ "mouseup", "1" });
            EXPECT_TRUE (dispatchUntil ([&] { return probe.ups > before; }));
            dispatchPendingMessages();
        }

        void click()    { press(); release(); }

        /** Types into the focused text field and waits until it holds the text. */
        void type (Pair& pair, const juce::String& text)
        {
            xdotool ({ "type", "--delay", "20", text });
            EXPECT_TRUE (dispatchUntil ([&]
            {
                auto* field = pair.label->getCurrentTextEditor();
                return field != nullptr && field->getText() == text;
            })) << "the text field never got \"" << text << "\"";
        }

        void pressKey (const juce::String& key)
        {
            xdotool ({ "key", key });
            dispatchPendingMessages();
        }

        void setValue (size_t pair, float value)
        {
            TestHelpers::setValue (*processor, TestHelpers::parameterIDs()[pair], value);
            dispatchPendingMessages();
        }

        float value (size_t pair) const
        {
            return TestHelpers::value (*processor, TestHelpers::parameterIDs()[pair]);
        }

        EventProbe probe;
        std::unique_ptr<KTSorvaneAudioProcessor> processor;
        OwnedEditor editor;
        std::array<Pair, 4> pairs {};
    };
}
