// The editor on a real screen looks like its snapshot, with and without a label shown.

#include "OnScreenEditor.h"
#include "EditorSnapshot.h"

using namespace WindowTestHelpers;

namespace
{
    /** The largest difference of any channel over the picture, once the window on screen has
        been painted whole. The screen keeps whatever each repaint left: a knob repainted alone,
        its area drawn at another offset, can differ from a whole-window drawing in an
        anti-aliased edge by a level or more, and nothing repaints it again. So every attempt
        asks for the whole window, as the snapshot draws it; a paint the X server has not taken
        yet only delays the match. */
    int differenceFromSnapshot (OnScreenEditor& window, const juce::String& name)
    {
        const auto snapshot = createEditorSnapshot (*window.processor);
        juce::Image screenshot;
        int worst = 256;

        dispatchUntil ([&]
        {
            window.editor->repaint();
            window.editor->getPeer()->performAnyPendingRepaintsNow();
            screenshot = grabScreen (window.editor->getScreenBounds());
            worst = 0;

            for (int y = 0; y < snapshot.getHeight(); ++y)
                for (int x = 0; x < snapshot.getWidth(); ++x)
                    worst = juce::jmax (worst, channelDifference (snapshot.getPixelAt (x, y), screenshot.getPixelAt (x, y)));

            return worst <= 2;
        }, 10000);

        // Left next to the test for a look; nothing reads them back.
        juce::PNGImageFormat png;
        for (const auto& [image, suffix] : { std::pair { snapshot, "snapshot" }, std::pair { screenshot, "screenshot" } })
        {
            juce::FileOutputStream out { juce::File::getCurrentWorkingDirectory().getChildFile ("editor-" + name + "-" + suffix + ".png") };
            out.setPosition (0);
            out.truncate();
            png.writeImageToStream (image, out);
        }

        return worst;
    }
}

TEST (WindowSnapshot, TheWindowOnScreenMatchesItsSnapshotWithAndWithoutALabel)
{
    OnScreenEditor window;
    window.setValue (0, 25.0f);
    window.setValue (1, 50.0f);
    window.setValue (2, 75.0f);
    window.setValue (3, 60.0f);

    EXPECT_LE (differenceFromSnapshot (window, "plain"), 2);

    window.moveTo (window.centreOf (*window.pairs[2].knob));
    ASSERT_TRUE (window.pairs[2].label->isVisible());
    EXPECT_LE (differenceFromSnapshot (window, "label"), 2);

    window.moveTo (OnScreenEditor::parking);
    EXPECT_FALSE (window.pairs[2].label->isVisible());
    EXPECT_LE (differenceFromSnapshot (window, "hidden-again"), 2);
}
