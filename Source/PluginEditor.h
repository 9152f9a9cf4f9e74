#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KTSorvaneAudioProcessor;

//==============================================================================
/** The plug-in window. For now a plain 700 x 400 window with nothing on it; the knobs, value
    labels and artwork come with the editor proper. */
class KTSorvaneAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    KTSorvaneAudioProcessorEditor (KTSorvaneAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~KTSorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    KTSorvaneAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KTSorvaneAudioProcessorEditor)
};
