#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Draws the three cleaning knobs: a yellow disc with a thin white rim and a white pointer dot
    that rides on an invisible arc around the centre. Everything but rotary sliders keeps the
    framework's default look. Setting a visible colour on a slider for
    rotarySliderOutlineColourId or rotarySliderFillColourId shows the background or value arc.
*/
class YellowKnobLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    YellowKnobLookAndFeel();
    ~YellowKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YellowKnobLookAndFeel)
};

//==============================================================================
/** Draws the mix knob: the same figure as YellowKnobLookAndFeel on a black disc. */
class BlackKnobLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    BlackKnobLookAndFeel();
    ~BlackKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlackKnobLookAndFeel)
};
