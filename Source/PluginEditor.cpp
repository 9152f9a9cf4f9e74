#include "PluginEditor.h"

#include "PluginProcessor.h"

KTSorvaneAudioProcessorEditor::KTSorvaneAudioProcessorEditor (KTSorvaneAudioProcessor& p,
                                                              juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (&p),
      audioProcessor (p),
      valueTreeState (state)
{
    setResizable (false, false);
    setSize (700, 400);
}

KTSorvaneAudioProcessorEditor::~KTSorvaneAudioProcessorEditor() = default;

void KTSorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
