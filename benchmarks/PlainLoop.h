#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The processor's chain written the obvious way: per channel, then per sample, each of the
    framework's filter objects run with processSample (three bells in series, three band-pass
    detectors on the dry sample), each envelope a framework SmoothedValue, the trim taken once
    per block. It has the processor's data model, so it shows what processBlock's arrangement of
    the same objects gains over the loop anyone would write first.
*/
class PlainLoop final
{
public:
    static constexpr int numBands = 3;
    static constexpr int maxChannels = 2;

    /** Clean amounts and mix in percent, as the parameters hold them. */
    PlainLoop (double sampleRate, std::array<float, numBands> cleanAmounts, float mixAmount);

    /** Processes one or two channels in place, continuing from the previous block. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

private:
    template <typename Element>
    using BandChannelArray = std::array<std::array<Element, maxChannels>, numBands>;

    BandChannelArray<juce::dsp::IIR::Filter<float>> cleanFilters, bandFilters;
    BandChannelArray<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>> bandEnvelopes;
    float mix = 1.0f, trim = 1.0f;
};
