/*
 * The two knob styles share one drawing routine and differ only in the disc colour string they
 * pass it. Each constructor installs the same colour table, and each draw reads the slider's own
 * colours first, so a single knob can reveal its arcs without touching the style. A draw paints,
 * in order, the filled disc, the background arc, the value arc (enabled sliders only), the pointer
 * dot and the white rim. Slider layout is left to the framework's default.
 */
#include "KnobStyles.h"

#include "GuiConstants.h"

namespace
{
    // Both styles share the colour table: a white dot, and arcs that leave no mark until a
    // slider asks for them with colours of its own.
    void setKnobColours (juce::LookAndFeel& lookAndFeel)
    {
        lookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::white);
        // Transparent arcs stroke nothing; a slider that sets its own colour for these IDs makes
        // them visible, because findColour at draw time prefers the slider's colour.
        lookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
        lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
    }

    void drawKnob (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                   float startAngle, float endAngle, juce::Slider& slider, const juce::String& discColour)
    {
        // The disc sits at the slider's origin; x and y are 0 for a slider without a text box.
        const juce::Rectangle<float> disc { 1.0f, 1.0f, (float) (width - 2), (float) (height - 2) };
        // The colour string is parsed on every draw, so a change in GuiConstants shows at the next
        // repaint.
        g.setColour (juce::Colour::fromString (discColour));
        g.fillEllipse (disc);

        const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
        const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

        const auto arcArea = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
        const auto centre = arcArea.getCentre();
        // For a 62-pixel knob: arcArea is 42 square, radius 42 / 2.2 ≈ 19.09, lineWidth min(8,
        // 9.55) = 8, arcRadius ≈ 16.69; for the 45-pixel mix knob, radius ≈ 11.36, lineWidth ≈
        // 5.68 and arcRadius ≈ 9.66.
        const auto radius = juce::jmin (arcArea.getWidth(), arcArea.getHeight()) / 2.2f;
        const auto lineWidth = juce::jmin (8.0f, radius * 0.5f);
        const auto arcRadius = radius - 0.3f * lineWidth;
        const juce::PathStrokeType stroke { lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };

        juce::Path backgroundArc;
        backgroundArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
        g.setColour (outline);
        g.strokePath (backgroundArc, stroke);

        // A sliderPos of 0 puts the pointer at startAngle, 1 at endAngle, 0.5 halfway between.
        const auto toAngle = startAngle + sliderPos * (endAngle - startAngle);

        // A disabled knob keeps its dot but never shows a value arc.
        if (slider.isEnabled())
        {
            juce::Path valueArc;
            valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, toAngle, true);
            g.setColour (fill);
            g.strokePath (valueArc, stroke);
        }

        const auto dotDiameter = lineWidth * 1.4f;
        // Arc angles run clockwise from twelve o'clock, cos and sin from three o'clock;
        // subtracting halfPi makes angle 0 place the dot straight above the centre.
        const juce::Point<float> dotCentre { centre.x + arcRadius * std::cos (toAngle - juce::MathConstants<float>::halfPi),
                                             centre.y + arcRadius * std::sin (toAngle - juce::MathConstants<float>::halfPi) };
        g.setColour (slider.findColour (juce::Slider::thumbColourId));
        g.fillEllipse (juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre (dotCentre));

        g.setColour (juce::Colours::white);
        // The rim goes last, so it lies over the disc's edge.
        g.drawEllipse (disc, 1.0f);
    }
}

//==============================================================================
YellowKnobLookAndFeel::YellowKnobLookAndFeel()
{
    setKnobColours (*this);
}

YellowKnobLookAndFeel::~YellowKnobLookAndFeel() = default;

void YellowKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    drawKnob (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider, GuiConstants::yellowDiscColour);
}

juce::Slider::SliderLayout YellowKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V4::getSliderLayout (slider);
}

//==============================================================================
BlackKnobLookAndFeel::BlackKnobLookAndFeel()
{
    setKnobColours (*this);
}

BlackKnobLookAndFeel::~BlackKnobLookAndFeel() = default;

void BlackKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    drawKnob (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider, GuiConstants::blackDiscColour);
}

juce::Slider::SliderLayout BlackKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V4::getSliderLayout (slider);
}
