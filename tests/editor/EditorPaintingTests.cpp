// The editor's painting: the embedded picture stretched over the window, partial repaints, one
// decoded picture shared by every window, and a picture that does not decode.

#include "EditorTestHelpers.h"
#include "EditorSnapshot.h"

#include <BinaryData.h>

using namespace EditorTestHelpers;

namespace
{
    juce::Image embeddedPicture()
    {
        // Decodes the compiled-in PNG bytes on every call; the result is invalid if they do not
        // decode, which the first test asserts against.
        return juce::ImageFileFormat::loadFrom (BinaryData::background_png, (size_t) BinaryData::background_pngSize);
    }

    /** The picture between its pixel centres, as a bilinear resampling sees it. */
    juce::Colour bilinear (const juce::Image& picture, float u, float v)
    {
        // floor rather than truncation, so a coordinate left of the first pixel centre, such as
        // -0.25, gives x0 = -1, whose clamped neighbour is column 0. For u = 2.75: x0 is 2 and fx
        // is 0.75, so the result is 25 % of column 2 and 75 % of column 3.
        const auto x0 = (int) std::floor (u), y0 = (int) std::floor (v);
        const auto fx = u - (float) x0, fy = v - (float) y0;
        // Reads outside the picture take the nearest edge pixel, so the border rows and columns
        // blend with themselves.
        const auto at = [&] (int x, int y) { return picture.getPixelAt (juce::jlimit (0, picture.getWidth() - 1, x),
                                                                         juce::jlimit (0, picture.getHeight() - 1, y)); };
        const auto row = [&] (int y) { return at (x0, y).interpolatedWith (at (x0 + 1, y), fx); };
        // Blends horizontally on rows y0 and y0 + 1, then blends those two results vertically by
        // fy.
        return row (y0).interpolatedWith (row (y0 + 1), fy);
    }

    bool coveredByAKnob (juce::Point<int> p)
    {
        // Knob pixels are drawn over the picture, so any point within one pixel of a knob's
        // rectangle is left out of the picture comparisons.
        for (const auto& layout : GuiConstants::pairLayouts)
            if (layout.knob.expanded (1).contains (p))
                return true;

        return false;
    }
}

TEST (EditorPainting, EmbeddedPictureIsAnOpaque1400By800Png)
{
    const auto picture = embeddedPicture();
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1400);
    EXPECT_EQ (picture.getHeight(), 800);

    // ASSERT rather than EXPECT, so the first pixel that is not opaque stops the test and prints
    // its position, instead of up to 1,120,000 failures.
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            ASSERT_EQ (picture.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
}

TEST (EditorPainting, EachEditorPointShowsThePicturesPixelsAroundTwiceItsCoordinates)
{
    const auto picture = embeddedPicture();
    OpenEditor open;

    // At 700 x 400 both scale factors are 0.5; any other size stretches the picture to fit.
    for (const auto size : { juce::Point<int> (700, 400), juce::Point<int> (350, 400) })
    {
        open.editor->setSize (size.x, size.y);
        const auto snapshot = open.editor->createComponentSnapshot (open.editor->getLocalBounds());
        // Maps editor pixel centres to picture coordinates. At 700 x 400, x = 10 gives (10.5 * 2)
        // - 0.5 = 20.5, halfway between picture columns 20 and 21; at 350 wide the x scale is 4
        // while the y scale stays 2.
        const auto scaleX = 1400.0f / (float) size.x, scaleY = 800.0f / (float) size.y;
        int worst = 0;

        // Every seventh pixel in each direction, which samples the whole window in far fewer
        // reads.
        for (int y = 0; y < size.y; y += 7)
        {
            for (int x = 0; x < size.x; x += 7)
            {
                if (coveredByAKnob ({ x, y }))
                    continue;

                const auto expected = bilinear (picture, ((float) x + 0.5f) * scaleX - 0.5f, ((float) y + 0.5f) * scaleY - 0.5f);
                const auto shown = snapshot.getPixelAt (x, y);
                ASSERT_EQ (shown.getAlpha(), 255) << x << ", " << y;
                worst = juce::jmax (worst, channelDifference (shown, expected));
            }
        }

        // Up to 3 levels per channel of difference is allowed between the shown pixel and the
        // blended picture.
        EXPECT_LE (worst, 3) << "at " << size.x << " x " << size.y;
    }
}

TEST (EditorPainting, APartialRepaintGivesTheSamePixelsAsAFullOne)
{
    OpenEditor open;
    const auto full = open.editor->createComponentSnapshot (open.editor->getLocalBounds());

    // Odd sizes at odd offsets, so clip edges fall at many different places in the picture and
    // around the knobs.
    for (const auto area : { juce::Rectangle<int> (0, 0, 100, 100), juce::Rectangle<int> (37, 151, 123, 77),
                             juce::Rectangle<int> (301, 199, 399, 201), juce::Rectangle<int> (611, 11, 33, 29) })
    {
        const auto part = open.editor->createComponentSnapshot (area);
        int worst = 0;

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                worst = juce::jmax (worst, channelDifference (part.getPixelAt (x, y), full.getPixelAt (area.getX() + x, area.getY() + y)));

        // Pixels on the edge of a clipped region may round differently by a level or two.
        EXPECT_LE (worst, 2) << area.toString();
    }
}

TEST (EditorPainting, TwoOpenEditorsShareOneDecodedPicture)
{
    // The embedded bytes' address, as an integer, is the hash code the cached picture is looked up
    // by.
    const auto key = (juce::int64) (juce::pointer_sized_int) BinaryData::background_png;
    // Drops images no one holds any more, such as one left by an earlier test, so the lookup below
    // starts empty.
    juce::ImageCache::releaseUnusedImages();
    ASSERT_TRUE (juce::ImageCache::getFromHashCode (key).isNull());

    OpenEditor first, second;
    // Painting is what decodes the picture and puts it in the cache; opening the editors alone is
    // not checked for that.
    createEditorSnapshot (*first.processor);
    const auto cached = juce::ImageCache::getFromHashCode (key);
    ASSERT_TRUE (cached.isValid()) << "painting did not go through the image cache";
    EXPECT_EQ (cached.getWidth(), 1400);

    createEditorSnapshot (*second.processor);
    // The same pixel-data object means the second editor painted from the first decode rather than
    // from a copy of its own.
    EXPECT_EQ (juce::ImageCache::getFromHashCode (key).getPixelData(), cached.getPixelData());
}

TEST (EditorPainting, APictureThatDoesNotDecodeDrawsNothingAndTheKnobsStillPaint)
{
    const char broken[] = "not a picture in any format";
    // sizeof counts the terminating zero too; the previous picture bytes come back when substitute
    // goes out of scope, after the editor has closed.
    const ScopedBackgroundPicture substitute { broken, (int) sizeof (broken) };

    OpenEditor open;
    const auto snapshot = open.editor->createComponentSnapshot (open.editor->getLocalBounds());

    for (const auto point : { juce::Point<int> (5, 5), juce::Point<int> (350, 100), juce::Point<int> (690, 390) })
        EXPECT_EQ (snapshot.getPixelAt (point.x, point.y).getAlpha(), 0) << point.toString();

    for (size_t i = 0; i < 4; ++i)
    {
        const auto centre = GuiConstants::pairLayouts[i].knob.getCentre();
        // The knobs still paint their usual centre colours, the same ones the knob tests check,
        // over the undrawn background.
        EXPECT_EQ (snapshot.getPixelAt (centre.x, centre.y), juce::Colour (i < 3 ? 0xffdca200 : 0xff000000));
    }
}

TEST (EditorPainting, SnapshotFileHoldsTheWindowAtItsSize)
{
    auto processor = TestHelpers::makeProcessor();
    // 75 puts the pointer dot at proportion 0.75 of the rotary range, checked below.
    TestHelpers::setValue (*processor, lowCleanID, 75.0f);
    const juce::TemporaryFile file { ".png" };
    juce::String error;

    ASSERT_TRUE (writeEditorSnapshot (*processor, file.getFile(), error)) << error;
    // The second write goes over the file the first one made, and must succeed as well.
    ASSERT_TRUE (writeEditorSnapshot (*processor, file.getFile(), error)) << "a second write replaces the file: " << error;
    const auto written = juce::ImageFileFormat::loadFrom (file.getFile());
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written.getWidth(), 700);
    EXPECT_EQ (written.getHeight(), 400);

    const auto knob = GuiConstants::pairLayouts[0].knob;
    const auto dot = dotCentre (written, knob);
    const auto expected = expectedDotCentre (knob.getWidth(), 0.75);
    EXPECT_NEAR (dot.x, expected.x, 1.0f);
    EXPECT_NEAR (dot.y, expected.y, 1.0f);
    EXPECT_EQ (processor->getActiveEditor(), nullptr) << "the snapshot closes the editor it opened";

    // /proc allows no new directory to be made, so the write fails and must both return false and
    // set a message.
    EXPECT_FALSE (writeEditorSnapshot (*processor, juce::File ("/proc/no-such-dir/x.png"), error));
    EXPECT_TRUE (error.isNotEmpty());
}
