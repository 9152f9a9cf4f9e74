#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The processor's per-sample arithmetic written out by hand: per channel three bell cuts in
    series, three band-pass detectors on the dry signal, three linear-ramp envelopes, the gain
    law, the mix and the trim, with every filter state and envelope held in local variables for
    the whole block. What a plain scalar loop costs; processBlock is measured against it.

    The coefficients come from the same framework designs as the processor's, so the two give
    the same output; the benchmark checks that before it times anything.
*/
class ScalarFloor final
{
public:
    static constexpr int numBands = 3;
    static constexpr int maxChannels = 2;

    /** Clean amounts and mix in percent, as the parameters hold them. */
    ScalarFloor (double sampleRate, std::array<float, numBands> cleanAmounts, float mixAmount);

    /** Processes one or two channels in place, continuing from the previous block. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    struct Biquad       { float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f; };
    struct BiquadState  { float s1 = 0.0f, s2 = 0.0f; };
    struct Envelope     { float current = 0.0f, target = 0.0f, step = 0.0f; int countdown = 0; };

private:
    struct ChannelState
    {
        std::array<BiquadState, numBands> clean, band;
        std::array<Envelope, numBands> envelopes;
    };

    void processChannel (float* samples, int numSamples, ChannelState& state) const noexcept;

    std::array<Biquad, numBands> cleanCoefficients, bandCoefficients;
    std::array<ChannelState, maxChannels> channels;
    int rampSteps = 0;
    float mix = 1.0f, trim = 1.0f;
};
