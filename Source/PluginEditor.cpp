#include "PluginEditor.h"

#include "GuiConstants.h"
#include "FrameworkCompat.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    // The value a knob takes for a typed number: limited to its range and snapped to its
    // interval, in the single precision of the parameter range behind it.
    double knobValueFor (const juce::Slider& knob, double typed)
    {
        const auto start = (float) knob.getMinimum();
        const auto end = (float) knob.getMaximum();
        const auto interval = (float) knob.getInterval();
        auto value = (float) typed;

        if (interval > 0.0f)
            value = start + interval * std::floor ((value - start) / interval + 0.5f);

        return (double) (value <= start ? start : (value >= end ? end : value));
    }
}

//==============================================================================
KTSorvaneAudioProcessorEditor::HoverableSlider::HoverableSlider (KTSorvaneAudioProcessorEditor* ownerToUse,
                                                                 HoverableLabel* valueLabelToUse)
    : owner (ownerToUse),
      valueLabel (valueLabelToUse)
{
}

KTSorvaneAudioProcessorEditor::HoverableSlider::~HoverableSlider() = default;

// Entering and leaving replace the slider's own handling: the label is the only hover feedback.
void KTSorvaneAudioProcessorEditor::HoverableSlider::mouseEnter (const juce::MouseEvent&)
{
    if (owner == nullptr || valueLabel == nullptr)
        return;

    if (! valueLabel->isVisible())
        valueLabel->showValue();
}

void KTSorvaneAudioProcessorEditor::HoverableSlider::mouseExit (const juce::MouseEvent&)
{
    if (owner == nullptr || valueLabel == nullptr)
        return;

    if (! isMouseButtonDown (false) && valueLabel->isVisible())
        valueLabel->hideValue();
}

void KTSorvaneAudioProcessorEditor::HoverableSlider::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);

    if (owner == nullptr || valueLabel == nullptr)
        return;

    if (! valueLabel->isVisible())
        valueLabel->showValue();
}

void KTSorvaneAudioProcessorEditor::HoverableSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    if (owner == nullptr || valueLabel == nullptr)
        return;

    // A drag may end anywhere: the label stays only if the button comes up over the knob.
    if (! isMouseOver (false) && valueLabel->isVisible())
        valueLabel->hideValue();
}

//==============================================================================
KTSorvaneAudioProcessorEditor::HoverableLabel::HoverableLabel (KTSorvaneAudioProcessorEditor* ownerToUse,
                                                               juce::Slider* sliderToUse)
    : juce::Label ({}, {}),
      owner (ownerToUse),
      slider (sliderToUse)
{
}

KTSorvaneAudioProcessorEditor::HoverableLabel::~HoverableLabel() = default;

void KTSorvaneAudioProcessorEditor::HoverableLabel::mouseEnter (const juce::MouseEvent&)
{
    if (owner == nullptr || slider == nullptr)
        return;

    if (! isVisible())
        showValue();
}

void KTSorvaneAudioProcessorEditor::HoverableLabel::mouseExit (const juce::MouseEvent&)
{
    if (owner == nullptr || slider == nullptr)
        return;

    // While the text field is open the label stays, wherever the pointer goes.
    if (getCurrentTextEditor() == nullptr && isVisible())
        hideValue();
}

void KTSorvaneAudioProcessorEditor::HoverableLabel::showValue()
{
    if (owner == nullptr || slider == nullptr || isVisible())
        return;

    setText (valueTextFor (slider->getValue()), juce::dontSendNotification);
    owner->updateLabelText();
    setVisible (true);
    toFront (false);
}

void KTSorvaneAudioProcessorEditor::HoverableLabel::hideValue()
{
    setVisible (false);
}

void KTSorvaneAudioProcessorEditor::HoverableLabel::textWasEdited()
{
    if (slider == nullptr)
        return;

    auto typed = getText().replace (" %", {}).trim().getDoubleValue();

    // "nan" reads as not-a-number: treat it like any text without a number, which reads as 0.
    // Infinities are left to the range, which limits them to its ends.
    if (std::isnan (typed))
        typed = 0.0;

    const auto newValue = knobValueFor (*slider, typed);

    if (FrameworkCompat::exactlyEqual (newValue, slider->getValue()))
        return;

    // One complete gesture, as the host expects from any edit that is not a drag.
    const juce::Slider::ScopedDragNotification gesture (*slider);
    slider->setValue (newValue, juce::sendNotificationSync);
}

void KTSorvaneAudioProcessorEditor::HoverableLabel::editorShown (juce::TextEditor* textEditor)
{
    juce::Label::editorShown (textEditor);

    if (owner == nullptr || slider == nullptr)
        return;

    if (! isVisible())
        showValue();
}

void KTSorvaneAudioProcessorEditor::HoverableLabel::editorAboutToBeHidden (juce::TextEditor* textEditor)
{
    juce::Label::editorAboutToBeHidden (textEditor);

    if (owner == nullptr || slider == nullptr)
        return;

    // The user who clicked the label points at its text field, not at the label itself, so a
    // closing field usually hides the label; the hover area shows it again with the new value.
    if (! isMouseOver (false) && isVisible())
        hideValue();
}

//==============================================================================
KTSorvaneAudioProcessorEditor::LabelHoverArea::LabelHoverArea (KTSorvaneAudioProcessorEditor* ownerToUse,
                                                               HoverableLabel* labelToUse)
    : owner (ownerToUse),
      label (labelToUse)
{
}

KTSorvaneAudioProcessorEditor::LabelHoverArea::~LabelHoverArea() = default;

void KTSorvaneAudioProcessorEditor::LabelHoverArea::mouseEnter (const juce::MouseEvent&)
{
    if (owner == nullptr || label == nullptr)
        return;

    if (! label->isVisible())
        label->showValue();
}

void KTSorvaneAudioProcessorEditor::LabelHoverArea::mouseExit (const juce::MouseEvent&)
{
    if (owner == nullptr || label == nullptr)
        return;

    // Moving onto the shown label itself, which covers this area, is not leaving.
    if (label->getCurrentTextEditor() == nullptr && ! label->isMouseOver (false) && label->isVisible())
        label->hideValue();
}

//==============================================================================
KTSorvaneAudioProcessorEditor::KTSorvaneAudioProcessorEditor (KTSorvaneAudioProcessor& p,
                                                              juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (p),
      lowCleanSlider (this, &lowCleanLabel),
      midCleanSlider (this, &midCleanLabel),
      highCleanSlider (this, &highCleanLabel),
      mixSlider (this, &mixLabel),
      lowCleanLabel (this, &lowCleanSlider),
      midCleanLabel (this, &midCleanSlider),
      highCleanLabel (this, &highCleanSlider),
      mixLabel (this, &mixSlider),
      lowCleanHoverArea (this, &lowCleanLabel),
      midCleanHoverArea (this, &midCleanLabel),
      highCleanHoverArea (this, &highCleanLabel),
      mixHoverArea (this, &mixLabel),
      valueTreeState (state),
      audioProcessor (p)
{
    initializeControls();
    setSize (GuiConstants::editorWidth, GuiConstants::editorHeight);
}

KTSorvaneAudioProcessorEditor::~KTSorvaneAudioProcessorEditor()
{
    // A window closed in the middle of a drag ends the drag while the attachments are still
    // there, so the host's change gesture ends too instead of staying open.
    for (auto& pair : pairs())
    {
        if (pair.knob.isMouseButtonDown (false))
        {
            const auto now = juce::Time::getCurrentTime();
            const juce::MouseEvent release { juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                             &pair.knob, &pair.knob, now, {}, now, 1, true };
            pair.knob.juce::Slider::mouseUp (release);
        }
    }

    for (auto& pair : pairs())
        pair.knob.removeListener (this);

    // The styles are destroyed before the knobs: no knob may still be using one by then.
    for (auto& pair : pairs())
        pair.knob.setLookAndFeel (nullptr);
}

std::array<KTSorvaneAudioProcessorEditor::Pair, 4> KTSorvaneAudioProcessorEditor::pairs() noexcept
{
    return { { { lowCleanSlider, lowCleanAttachment, lowCleanLabel, lowCleanHoverArea },
               { midCleanSlider, midCleanAttachment, midCleanLabel, midCleanHoverArea },
               { highCleanSlider, highCleanAttachment, highCleanLabel, highCleanHoverArea },
               { mixSlider, mixAttachment, mixLabel, mixHoverArea } } };
}

void KTSorvaneAudioProcessorEditor::initializeControls()
{
    const std::array<juce::String, 4> parameterIDs { lowCleanID, midCleanID, highCleanID, mixID };
    const std::array<juce::String, 4> initialTexts { lowCleanName, midCleanName, highCleanName, mixName };
    const std::array<juce::LookAndFeel*, 4> styles { &yellowKnobLookAndFeel, &yellowKnobLookAndFeel,
                                                     &yellowKnobLookAndFeel, &blackKnobLookAndFeel };
    size_t index = 0;

    for (auto& pair : pairs())
    {
        auto& knob = pair.knob;
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, knob.getTextBoxWidth(), knob.getTextBoxHeight());
        knob.setTextValueSuffix (" %");
        knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentWhite);
        knob.setLookAndFeel (styles[index]);
        addAndMakeVisible (knob);

        // Gives the knob the parameter's range, its current value and double-click or Alt-click
        // back to the default.
        pair.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState,
                                                                                                    parameterIDs[index],
                                                                                                    knob);

        auto& label = pair.label;
        label.setText (initialTexts[index], juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setEditable (true, true, false);
        label.setColour (juce::Label::backgroundColourId, GuiConstants::labelBackground);
        label.setColour (juce::Label::textColourId, GuiConstants::labelText);
        addChildComponent (label);

        addAndMakeVisible (pair.hoverArea);
        ++index;
    }

    for (auto& pair : pairs())
        pair.knob.addListener (this);

    updateLabelText();
}

//==============================================================================
KTSorvaneAudioProcessorEditor::PictureBytes& KTSorvaneAudioProcessorEditor::backgroundPicture() noexcept
{
    static PictureBytes picture { BinaryData::background_png, BinaryData::background_pngSize };
    return picture;
}

void KTSorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The cache is keyed by the bytes' address, so every open window shares one decoded picture.
    const auto& bytes = backgroundPicture();
    const auto picture = juce::ImageCache::getFromMemory (bytes.data, bytes.size);

    if (picture.isNull())
        return;

    g.drawImage (picture, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

void KTSorvaneAudioProcessorEditor::resized()
{
    size_t index = 0;

    for (auto& pair : pairs())
    {
        const auto& layout = GuiConstants::pairLayouts[index++];
        pair.knob.setBounds (layout.knob);
        pair.label.setBounds (layout.label);
        pair.hoverArea.setBounds (pair.label.getBounds());
    }
}

void KTSorvaneAudioProcessorEditor::sliderValueChanged (juce::Slider*)
{
    updateLabelText();
}

void KTSorvaneAudioProcessorEditor::updateLabelText()
{
    for (auto& pair : pairs())
        if (pair.label.isVisible() || pair.knob.isMouseOver (false) || pair.knob.isMouseButtonDown (false))
            pair.label.setText (valueTextFor (pair.knob.getValue()), juce::dontSendNotification);
}

juce::String KTSorvaneAudioProcessorEditor::valueTextFor (double value)
{
    const auto v = (float) value;
    const auto hundredfold = 100.0f * v;

    if (hundredfold > -0.5f && hundredfold < 0.5f)
        return "0.00 %";

    return juce::String ((double) v, 2) + " %";
}
