// The editor's window: its size, children and layout, the knobs' values and gestures, the value
// texts, and the knobs' places over the printed names of the artwork. Mouse gestures here call
// the knobs' handlers with events from the framework's main mouse source; the pointer-driven
// label behaviour is in tests/window.

#include "EditorTestHelpers.h"
#include "KnobStyles.h"

#include <BinaryData.h>

using namespace EditorTestHelpers;

TEST (Editor, OpensAtAFixedSizeWithTwelveChildrenInTheirOrderAndPlaces)
{
    OpenEditor open;
    auto& editor = *open.editor;

    EXPECT_EQ (editor.getWidth(), 700);
    EXPECT_EQ (editor.getHeight(), 400);
    EXPECT_FALSE (editor.isResizable());
    // Four pairs of three children each: a knob, its label and its hover area, in the order
    // pairsOf reads them by index.
    ASSERT_EQ (editor.getNumChildComponents(), 12);

    const char* initialTexts[] { "Low Clean", "Mid Clean", "High Clean", "Mix" };

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (initialTexts[i]);
        const auto& pair = open.pair (i);
        const auto& layout = GuiConstants::pairLayouts[i];
        ASSERT_NE (pair.knob, nullptr);
        ASSERT_NE (pair.label, nullptr);
        ASSERT_NE (pair.hoverArea, nullptr);

        EXPECT_EQ (pair.knob->getBounds(), layout.knob);
        EXPECT_EQ (pair.label->getBounds(), layout.label);
        // The hover area has exactly the label's bounds.
        EXPECT_EQ (pair.hoverArea->getBounds(), layout.label);

        EXPECT_TRUE (pair.knob->isVisible());
        // Each label starts hidden, still holding its parameter's name as text.
        EXPECT_FALSE (pair.label->isVisible());
        EXPECT_TRUE (pair.hoverArea->isVisible());
        EXPECT_EQ (pair.label->getText(), initialTexts[i]);

        EXPECT_EQ (pair.knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (pair.knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (pair.knob->getTextValueSuffix(), " %");
        EXPECT_EQ (pair.knob->getRange(), juce::Range<double> (0.0, 100.0));
        // The outline colour's alpha is 0, so no text-box outline shows.
        EXPECT_EQ (pair.knob->findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00ffffff));
        const auto yellow = dynamic_cast<YellowKnobLookAndFeel*> (&pair.knob->getLookAndFeel()) != nullptr;
        const auto black = dynamic_cast<BlackKnobLookAndFeel*> (&pair.knob->getLookAndFeel()) != nullptr;
        // The first three knobs use the yellow style and Mix uses the black one; each knob's
        // look-and-feel is told apart by its class.
        EXPECT_EQ (yellow, i < 3);
        EXPECT_EQ (black, i == 3);

        EXPECT_TRUE (pair.label->isEditableOnSingleClick());
        EXPECT_TRUE (pair.label->isEditableOnDoubleClick());
        EXPECT_FALSE (pair.label->doesLossOfFocusDiscardChanges());
        EXPECT_EQ (pair.label->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (pair.label->findColour (juce::Label::backgroundColourId), juce::Colour (0xb2000000));
        EXPECT_EQ (pair.label->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    }
}

TEST (Editor, KnobsShowTheCurrentParameterValuesWhenOpened)
{
    auto processor = TestHelpers::makeProcessor();
    // Values that are not whole numbers, so the 1.0e-4 tolerance below shows they reach the knobs
    // unrounded.
    const std::array<float, 4> values { 12.34f, 56.78f, 90.0f, 33.33f };

    for (size_t i = 0; i < 4; ++i)
        TestHelpers::setValue (*processor, TestHelpers::parameterIDs()[i], values[i]);

    // The parameters are set before the editor opens, so the knobs must pick them up when they are
    // built.
    const auto editor = openEditor (*processor);
    const auto pairs = pairsOf (*editor);
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (TestHelpers::parameterIDs()[i]);
        EXPECT_NEAR (pairs[i].knob->getValue(), values[i], 1.0e-4);

        const auto bounds = pairs[i].knob->getBounds();
        const auto dot = dotCentre (snapshot, bounds);
        // The value as a proportion of the 0 to 100 range: 56.78 gives 0.5678, an angle of pi *
        // (1.2 + 1.6 * 0.5678), about 2.108 pi.
        const auto expected = expectedDotCentre (bounds.getWidth(), values[i] / 100.0);
        EXPECT_NEAR (dot.x, expected.x, 1.0f);
        EXPECT_NEAR (dot.y, expected.y, 1.0f);
        EXPECT_EQ (snapshot.getPixelAt (bounds.getCentreX(), bounds.getCentreY()),
                   juce::Colour (i < 3 ? 0xffdca200 : 0xff000000));
    }
}

TEST (Editor, KnobsSitCentredAboveTheirPrintedNames)
{
    const auto picture = juce::ImageFileFormat::loadFrom (BinaryData::background_png, (size_t) BinaryData::background_pngSize);
    ASSERT_TRUE (picture.isValid());

    // The names' boxes in the picture; white letters on the ground, the black "Mix" on the wall.
    const juce::Rectangle<int> printedBoxes[] { { 95, 654, 140, 21 }, { 341, 539, 135, 21 },
                                                { 578, 423, 146, 28 }, { 1214, 168, 32, 15 } };

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (TestHelpers::parameterIDs()[i]);
        const auto knob = GuiConstants::pairLayouts[i].knob;
        const auto onWall = i == 3;

        // Search the strip under the knob, in picture pixels, for the letters' pixels.
        const auto search = juce::Rectangle<int> (knob.getCentreX() - 60, knob.getBottom() + 1, 120, 30) * 2;
        // Starting values no picture pixel can reach, so the first letter pixel found replaces
        // them; right stays -1 if none is found.
        int left = 10000, right = -1, top = 10000, bottom = -1;

        for (int y = search.getY(); y < search.getBottom(); ++y)
        {
            for (int x = search.getX(); x < search.getRight(); ++x)
            {
                const auto c = picture.getPixelAt (x, y);
                const auto darkest = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
                const auto brightest = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());

                // On the ground, a letter pixel has every channel above 215; on the wall, every
                // channel below 60.
                if (onWall ? brightest < 60 : darkest > 215)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x + 1);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y + 1);
                }
            }
        }

        ASSERT_GE (right, 0) << "no letters under the knob";
        // right and bottom are one past the last letter pixel, which is what leftTopRightBottom
        // expects.
        const auto letters = juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
        EXPECT_NEAR (letters.getX(), printedBoxes[i].getX(), 2);
        EXPECT_NEAR (letters.getY(), printedBoxes[i].getY(), 2);
        EXPECT_NEAR (letters.getRight(), printedBoxes[i].getRight(), 2);
        EXPECT_NEAR (letters.getBottom(), printedBoxes[i].getBottom(), 2);

        // Halved back to editor pixels, so the letters can be compared with the knob's own bounds.
        const auto lettersInEditor = letters.toFloat() / 2.0f;
        EXPECT_NEAR (lettersInEditor.getCentreX(), knob.toFloat().getCentreX(), 1.0f);
        // The space between the knob's bottom edge and the top of its letters must be 9 to 12
        // editor pixels.
        const auto gap = lettersInEditor.getY() - (float) knob.getBottom();
        EXPECT_GE (gap, 9.0f);
        EXPECT_LE (gap, 12.0f);
    }
}

TEST (Editor, DoubleClickAndAltClickReturnAKnobToItsDefault)
{
    OpenEditor open;

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (open.id (i));
        auto& knob = *open.pair (i).knob;
        // Mix returns to 100 and the three Clean knobs return to 0.
        const auto defaultValue = i == 3 ? 100.0f : 0.0f;
        const auto centre = knob.getLocalBounds().getCentre().toFloat();

        // Each gesture starts from 40, so a return to the default is always a real change.
        TestHelpers::setValue (*open.processor, open.id (i), 40.0f);
        // An event with a click count of 2, as the second click of a double-click reaches the
        // knob.
        knob.mouseDoubleClick (mouseEvent (knob, centre, {}, centre, 2));
        EXPECT_FLOAT_EQ (TestHelpers::value (*open.processor, open.id (i)), defaultValue);

        TestHelpers::setValue (*open.processor, open.id (i), 40.0f);
        const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        // Alt is held on the way down with the left button, and still held at release.
        knob.mouseDown (mouseEvent (knob, centre, alt, centre));
        knob.mouseUp (mouseEvent (knob, centre, juce::ModifierKeys (juce::ModifierKeys::altModifier), centre));
        EXPECT_FLOAT_EQ (TestHelpers::value (*open.processor, open.id (i)), defaultValue);
    }
}

TEST (Editor, AVerticalDragOf250PixelsCoversTheWholeRangeAndAHorizontalOneNothing)
{
    OpenEditor open;
    const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (open.id (i));
        auto& knob = *open.pair (i).knob;
        const auto start = knob.getLocalBounds().getCentre().toFloat();
        const auto value = [&] { return TestHelpers::value (*open.processor, open.id (i)); };

        TestHelpers::setValue (*open.processor, open.id (i), 0.0f);
        // Every drag event below carries the same down position, so each one is measured from the
        // start, not from the last event.
        knob.mouseDown (mouseEvent (knob, start, button, start));

        // 125 pixels up is half of 250, so the value is 50 within 0.01.
        knob.mouseDrag (mouseEvent (knob, start.translated (0.0f, -125.0f), button, start));
        EXPECT_NEAR (value(), 50.0f, 0.01f);
        knob.mouseDrag (mouseEvent (knob, start.translated (0.0f, -250.0f), button, start));
        EXPECT_FLOAT_EQ (value(), 100.0f);
        // Beyond 250 pixels, the value stays at the top of the range.
        knob.mouseDrag (mouseEvent (knob, start.translated (0.0f, -400.0f), button, start));
        EXPECT_FLOAT_EQ (value(), 100.0f);
        // Back at the starting point, the value returns to where it began.
        knob.mouseDrag (mouseEvent (knob, start, button, start));
        EXPECT_FLOAT_EQ (value(), 0.0f);
        knob.mouseUp (mouseEvent (knob, start, {}, start));

        TestHelpers::setValue (*open.processor, open.id (i), 30.0f);
        knob.mouseDown (mouseEvent (knob, start, button, start));
        // Horizontal moves in both directions must leave the value at 30.
        knob.mouseDrag (mouseEvent (knob, start.translated (250.0f, 0.0f), button, start));
        knob.mouseDrag (mouseEvent (knob, start.translated (-250.0f, 0.0f), button, start));
        knob.mouseUp (mouseEvent (knob, start.translated (-250.0f, 0.0f), {}, start));
        EXPECT_FLOAT_EQ (value(), 30.0f);
    }
}

TEST (Editor, ValueTextsHaveTwoDecimalsAndNeverANegativeZero)
{
    OpenEditor open;
    auto& pair = open.pair (1);
    const auto centre = pair.knob->getLocalBounds().getCentre().toFloat();

    struct Case { float value; const char* text; };
    // 12.345f is stored as slightly more than 12.345, so it rounds up to 12.35.
    for (const auto& c : { Case { 0.0f, "0.00 %" }, Case { 12.345f, "12.35 %" }, Case { 37.5f, "37.50 %" }, Case { 100.0f, "100.00 %" } })
    {
        TestHelpers::setValue (*open.processor, midCleanID, c.value);
        // Hiding the label first means mouseEnter must show it again with the new value's text.
        pair.label->hideValue();
        pair.knob->mouseEnter (mouseEvent (*pair.knob, centre));
        EXPECT_TRUE (pair.label->isVisible());
        EXPECT_EQ (pair.label->getText(), c.text);
    }

    // Values a knob never reaches, for the text alone.
    for (const auto v : { -0.0, -0.004, 0.004, -0.00499 })
        EXPECT_EQ (Editor::valueTextFor (v), "0.00 %") << v;

    // -0.006 rounds to -0.01, a non-zero value, so its sign stays.
    EXPECT_EQ (Editor::valueTextFor (-0.006), "-0.01 %");
}
