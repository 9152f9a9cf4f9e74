// The two knob styles, checked in the pixels of a drawn knob: the disc, the white rim, the
// pointer dot along its arc, the arcs that only show with colours of their own, and the
// smallest knobs.

#include "EditorTestHelpers.h"
#include "KnobStyles.h"

using namespace EditorTestHelpers;

namespace
{
    // Checks both knob styles by drawing a rotary slider into an image and testing pixels at
    // chosen points. A `DrawnKnob` sets up the slider, applies the optional `prepare` step, takes
    // one snapshot and then only serves reads. The `styles` table pairs each look-and-feel factory
    // with the disc colour it should paint, so most tests run their checks once per style. The
    // style object must outlive every knob drawn with it.
    const juce::Colour yellowDisc { 0xffdca200 };
    const juce::Colour blackDisc { 0xff000000 };

    /** A rotary knob of the editor's kind, drawn by the style at a slider position 0 to 1. */
    struct DrawnKnob
    {
        // `prepare` runs after range, value and bounds are set and before the snapshot, so any
        // colours or enabled state it sets appear in the image.
        DrawnKnob (juce::LookAndFeel& style, int size, double proportion,
                   const std::function<void (juce::Slider&)>& prepare = {})
        {
            slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            slider.setRange (0.0, 1.0);
            slider.setValue (proportion, juce::dontSendNotification);
            slider.setLookAndFeel (&style);
            slider.setBounds (0, 0, size, size);

            if (prepare)
                prepare (slider);

            // The image is taken once here, so changes made to `slider` afterwards are not
            // reflected in `image`.
            image = slider.createComponentSnapshot (slider.getLocalBounds());
        }

        // Detaches the style before the slider is destroyed; the look-and-feel object must still
        // be alive at this point.
        ~DrawnKnob()    { slider.setLookAndFeel (nullptr); }

        // Samples the pixel at `radius` from the image centre, with `angle` in radians clockwise
        // from the top; y is subtracted because image rows grow downwards. For example, size 62,
        // radius 10 and angle 0 give pixel (31, 21). Coordinates are truncated to int, and callers
        // keep them inside the image.
        juce::Colour at (float radius, double angle) const
        {
            const auto centre = (float) image.getWidth() / 2.0f;
            return image.getPixelAt ((int) (centre + radius * (float) std::sin (angle)),
                                     (int) (centre - radius * (float) std::cos (angle)));
        }

        juce::Slider slider;
        juce::Image image;
    };

    struct Style
    {
        const char* name;
        std::function<std::unique_ptr<juce::LookAndFeel>()> make;
        juce::Colour disc;
    };

    const std::array<Style, 2> styles {{
        { "yellow", [] { return std::make_unique<YellowKnobLookAndFeel>(); }, yellowDisc },
        { "black",  [] { return std::make_unique<BlackKnobLookAndFeel>(); },  blackDisc },
    }};

    // The arc test picks its sample angles as fractions of this span, which runs from pi*1.2 to
    // pi*2.8 radians clockwise from the top.
    constexpr double startAngle = juce::MathConstants<double>::pi * 1.2;
    constexpr double sweep = juce::MathConstants<double>::pi * 1.6;
}

TEST (KnobStyles, DotSitsOnItsArcAtTheStartMiddleAndEnd)
{
    struct Case { int size; double proportion; float x, y; };
    // Expected dot centres with a tolerance of one pixel. The start and end positions mirror about
    // the centre (21.19 + 40.81 = 62), and the middle position lies straight above the centre.
    const Case cases[] { { 62, 0.0, 21.19f, 44.50f }, { 62, 0.5, 31.00f, 14.31f }, { 62, 1.0, 40.81f, 44.50f },
                         { 45, 0.0, 16.82f, 30.31f }, { 45, 0.5, 22.50f, 12.84f }, { 45, 1.0, 28.18f, 30.31f } };

    for (const auto& style : styles)
    {
        const auto lookAndFeel = style.make();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (style.name) + " " + juce::String (c.size) + " at " + juce::String (c.proportion));
            const DrawnKnob knob { *lookAndFeel, c.size, c.proportion };
            const auto dot = dotCentre (knob.image, { 0, 0, c.size, c.size });
            EXPECT_NEAR (dot.x, c.x, 1.0f);
            EXPECT_NEAR (dot.y, c.y, 1.0f);
        }
    }
}

TEST (KnobStyles, DiscHasItsColourInsideAWhiteRim)
{
    for (const auto& style : styles)
    {
        const auto lookAndFeel = style.make();

        for (const auto size : { 62, 45 })
        {
            SCOPED_TRACE (juce::String (style.name) + " " + juce::String (size));
            const DrawnKnob knob { *lookAndFeel, size, 0.3 };
            // For size 62 this is 30. The rim scan covers radii 29 to 31 in quarter-pixel steps,
            // and the disc check samples at radius 27.
            const auto rimRadius = (float) (size - 2) / 2.0f;

            EXPECT_EQ (knob.image.getPixelAt (size / 2, size / 2), style.disc);

            for (int step = 0; step < 16; ++step)
            {
                // Sixteen directions, 22.5 degrees apart.
                const auto angle = juce::MathConstants<double>::twoPi * step / 16.0;
                int brightest = 0;

                for (auto r = rimRadius - 1.0f; r <= rimRadius + 1.0f; r += 0.25f)
                    brightest = juce::jmax (brightest, (int) knob.at (r, angle).getBlue());

                EXPECT_GE (brightest, 110) << "no white rim at step " << step;
                EXPECT_EQ (knob.at (rimRadius - 3.0f, angle), style.disc) << "disc broken at step " << step;
            }
        }
    }
}

TEST (KnobStyles, BothStylesDrawTheSameFigureOnTheirOwnDisc)
{
    YellowKnobLookAndFeel yellow;
    BlackKnobLookAndFeel black;

    for (const auto size : { 62, 45 })
    {
        for (const auto proportion : { 0.0, 0.37, 1.0 })
        {
            const DrawnKnob a { yellow, size, proportion }, b { black, size, proportion };

            for (int y = 0; y < size; ++y)
            {
                for (int x = 0; x < size; ++x)
                {
                    // Alpha and blue carry the white figure, since neither disc contributes any
                    // blue. The third check requires each pixel to be bare disc in both images or
                    // in neither.
                    const auto pa = a.image.getPixelAt (x, y), pb = b.image.getPixelAt (x, y);
                    ASSERT_NEAR (pa.getAlpha(), pb.getAlpha(), 1) << x << ", " << y;
                    ASSERT_NEAR (pa.getBlue(), pb.getBlue(), 1) << x << ", " << y;
                    ASSERT_EQ (pa == yellowDisc, pb == blackDisc) << x << ", " << y;
                }
            }
        }
    }
}

TEST (KnobStyles, ArcsShowOnlyWithColoursOfTheSlider)
{
    YellowKnobLookAndFeel style;
    // About 16.69 pixels on a 62-pixel knob. At value 0.5, the point at 20% of the sweep lies on
    // the value side and the point at 80% lies past it.
    const auto arcRadius = 19.0909f - 0.3f * 8.0f;
    const auto valueSide = startAngle + 0.2 * sweep, restSide = startAngle + 0.8 * sweep;

    const DrawnKnob plain { style, 62, 0.5 };
    EXPECT_EQ (plain.at (arcRadius, valueSide), yellowDisc);
    EXPECT_EQ (plain.at (arcRadius, restSide), yellowDisc);

    const auto coloured = [] (juce::Slider& s)
    {
        s.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
        s.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::blue);
    };

    const DrawnKnob arcs { style, 62, 0.5, coloured };
    EXPECT_EQ (arcs.at (arcRadius, valueSide), juce::Colour (juce::Colours::red));
    EXPECT_EQ (arcs.at (arcRadius, restSide), juce::Colour (juce::Colours::blue));

    // With the knob disabled, the value side shows the outline colour, and the centre pixel stays
    // the disc colour.
    const DrawnKnob disabled { style, 62, 0.5, [&] (juce::Slider& s) { coloured (s); s.setEnabled (false); } };
    EXPECT_EQ (disabled.at (arcRadius, valueSide), juce::Colour (juce::Colours::blue)) << "a disabled knob draws no value arc";
    EXPECT_EQ (disabled.image.getPixelAt (31, 31), yellowDisc);
}

TEST (KnobStyles, DotTakesTheSlidersThumbColour)
{
    BlackKnobLookAndFeel style;
    const DrawnKnob knob { style, 62, 0.5, [] (juce::Slider& s) { s.setColour (juce::Slider::thumbColourId, juce::Colours::red); } };
    // (31, 14) is the dot centre expected for a 62-pixel knob at 0.5 in the dot-position test.
    EXPECT_EQ (knob.image.getPixelAt (31, 14), juce::Colour (juce::Colours::red));
}

TEST (KnobStyles, KnobsSmallerThanTwentyPixelsShowOnlyDiscAndRim)
{
    for (const auto& style : styles)
    {
        const auto lookAndFeel = style.make();

        for (const auto size : { 19, 12 })
        {
            for (const auto proportion : { 0.0, 0.5, 1.0 })
            {
                const DrawnKnob knob { *lookAndFeel, size, proportion, [] (juce::Slider& s)
                {
                    s.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
                    s.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::blue);
                } };
                const auto centre = (float) size / 2.0f;
                // Rim radius less 1.5 pixels. For size 19 this is 8.5 - 1.5 = 7, so every pixel
                // centre closer than 7 to (9.5, 9.5) must be bare disc, even with arc colours set.
                const auto inside = (float) (size - 2) / 2.0f - 1.5f;

                for (int y = 0; y < size; ++y)
                {
                    for (int x = 0; x < size; ++x)
                    {
                        // The 0.5 offset measures the distance from each pixel's centre rather
                        // than its corner.
                        if (juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom ({ centre, centre }) < inside)
                        {
                            ASSERT_EQ (knob.image.getPixelAt (x, y), style.disc) << style.name << " " << size << ": " << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
}
