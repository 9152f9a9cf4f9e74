#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "KnobStyles.h"

class KTSorvaneAudioProcessor;

//==============================================================================
/** The plug-in window: four rotary knobs over the background artwork, each with a value label
    that shows while the pointer is on the knob or the label's strip above it, and that takes a
    typed value. The knobs are bound to the parameters through the processor's parameter tree,
    so the window holds no parameter state of its own.
*/
class KTSorvaneAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                            public juce::Slider::Listener
{
public:
    class HoverableLabel;

    //==============================================================================
    /** A knob that shows its value label while the pointer is on it or a button is held on it. */
    class HoverableSlider final : public juce::Slider
    {
    public:
        HoverableSlider (KTSorvaneAudioProcessorEditor* owner, HoverableLabel* valueLabel);
        ~HoverableSlider() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        KTSorvaneAudioProcessorEditor* owner;
        HoverableLabel* valueLabel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverableSlider)
    };

    //==============================================================================
    /** A knob's value label: hidden until the pointer asks for it; a click opens a text field
        whose committed text sets the knob. */
    class HoverableLabel final : public juce::Label
    {
    public:
        HoverableLabel (KTSorvaneAudioProcessorEditor* owner, juce::Slider* slider);
        ~HoverableLabel() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

        /** Shows the knob's current value and brings the label in front of its hover area,
            without taking keyboard focus. Does nothing when the label is already shown. */
        void showValue();

        /** Hides the label; its hover area then receives the pointer again. */
        void hideValue();

    protected:
        void textWasEdited() override;
        void editorShown (juce::TextEditor*) override;
        void editorAboutToBeHidden (juce::TextEditor*) override;

    private:
        KTSorvaneAudioProcessorEditor* owner;
        juce::Slider* slider;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverableLabel)
    };

    //==============================================================================
    /** An invisible component over a label's bounds that shows the label when the pointer
        enters while the label is hidden. */
    class LabelHoverArea final : public juce::Component
    {
    public:
        LabelHoverArea (KTSorvaneAudioProcessorEditor* owner, HoverableLabel* label);
        ~LabelHoverArea() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    private:
        KTSorvaneAudioProcessorEditor* owner;
        HoverableLabel* label;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelHoverArea)
    };

    //==============================================================================
    KTSorvaneAudioProcessorEditor (KTSorvaneAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~KTSorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

    /** Refreshes the text of every label that is shown, or whose knob has the pointer or a held
        button on it. The others keep their text until they are shown. */
    void updateLabelText();

    /** A knob value as its label shows it: "37.50 %"; values that would print as -0.00 read
        "0.00 %". */
    static juce::String valueTextFor (double value);

    //==============================================================================
    /** PNG bytes. */
    struct PictureBytes
    {
        const void* data;
        int size;
    };

    /** The picture that paint draws: the embedded background, unless a test substitutes bytes
        that do not decode. Message thread only. */
    static PictureBytes& backgroundPicture() noexcept;

private:
    void initializeControls();

    //==============================================================================
    HoverableSlider lowCleanSlider;
    HoverableSlider midCleanSlider;
    HoverableSlider highCleanSlider;
    HoverableSlider mixSlider;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> lowCleanAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> midCleanAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> highCleanAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;

    HoverableLabel lowCleanLabel;
    HoverableLabel midCleanLabel;
    HoverableLabel highCleanLabel;
    HoverableLabel mixLabel;

    LabelHoverArea lowCleanHoverArea;
    LabelHoverArea midCleanHoverArea;
    LabelHoverArea highCleanHoverArea;
    LabelHoverArea mixHoverArea;

    // Declared after the knobs, so destroyed before them: the destructor detaches the knobs first.
    YellowKnobLookAndFeel yellowKnobLookAndFeel;
    BlackKnobLookAndFeel blackKnobLookAndFeel;

    juce::AudioProcessorValueTreeState& valueTreeState;
    [[maybe_unused]] KTSorvaneAudioProcessor& audioProcessor;

    //==============================================================================
    struct Pair
    {
        HoverableSlider& knob;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment;
        HoverableLabel& label;
        LabelHoverArea& hoverArea;
    };

    /** The four knob, attachment, label and hover-area pairs, in the order low, mid, high, mix. */
    std::array<Pair, 4> pairs() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KTSorvaneAudioProcessorEditor)
};
