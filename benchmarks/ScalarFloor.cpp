/*
 * Computes the same chain as the processor with hand-written biquads and envelopes instead of the
 * framework's filter objects. The constructor designs each band's bell and band-pass with the
 * framework and keeps only the normalised coefficients, which both channels share. Each channel's
 * filter states and envelopes live in channels and carry over between calls. process hands each of
 * up to two channels to processChannel, which copies coefficients and state into locals, runs the
 * block and writes the state back.
 */
#include "ScalarFloor.h"

#include "ApproximateTarget.h"
#include "ReferenceChain.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

namespace
{
    using ReferenceChain::frequencies, ReferenceChain::thresholds, ReferenceChain::slopes;

    /** Normalised by the framework's own coefficient class, so the numbers are bit for bit the
        ones its filters run with. */
    ScalarFloor::Biquad normalised (const std::array<float, 6>& design)
    {
        // Built from the six design values, the framework divides by a0 and keeps b0, b1, b2, a1,
        // a2, the order copied out here.
        const juce::dsp::IIR::Coefficients<float> coefficients (design);
        const auto* c = coefficients.getRawCoefficients();
        return { c[0], c[1], c[2], c[3], c[4] };
    }

    // Transposed direct form II, in the framework's order of operations.
    inline float tick (const ScalarFloor::Biquad& c, ScalarFloor::BiquadState& s, float x) noexcept
    {
        // s1 and s2 carry the two delayed terms from one sample to the next.
        const auto y = (c.b0 * x) + s.s1;
        s.s1 = (c.b1 * x) - (c.a1 * y) + s.s2;
        s.s2 = (c.b2 * x) - (c.a2 * y);
        return y;
    }

    // The framework's linear smoother: a new target restarts the ramp.
    inline float follow (ScalarFloor::Envelope& e, float target, int rampSteps) noexcept
    {
        // A changed target sets a fresh countdown and an even step from the current value; for
        // example, 0 to 0.5 over 2205 steps moves about 0.000227 per sample.
        if (! sameTarget (target, e.target))
        {
            e.target = target;
            e.countdown = rampSteps;
            e.step = (e.target - e.current) / static_cast<float> (e.countdown);
        }

        // Once the ramp is done, the envelope holds its target.
        if (e.countdown <= 0)
            return e.target;

        --e.countdown;
        // The last step lands exactly on the target, so rounding in the steps leaves no residue.
        e.current = e.countdown > 0 ? e.current + e.step : e.target;
        return e.current;
    }
}

// rampSteps is the 50 ms ramp in whole samples: 2205 at 44.1 kHz.
ScalarFloor::ScalarFloor (double sampleRate, std::array<float, numBands> cleanAmounts, float mixAmount)
    : rampSteps (static_cast<int> (std::floor (sampleRate * 0.05))),
      mix (mixAmount / 100.0f)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    auto trimDb = 0.0f;

    for (size_t b = 0; b < numBands; ++b)
    {
        const auto gain = juce::Decibels::decibelsToGain (-18.0f * (cleanAmounts[b] / 100.0f));
        cleanCoefficients[b] = normalised (Design::makePeakFilter (sampleRate, frequencies[b], 0.8f, gain));
        bandCoefficients[b] = normalised (Design::makeBandPass (sampleRate, frequencies[b], 1.0f));
        trimDb += 0.15f * (cleanAmounts[b] / 100.0f);
    }

    trim = juce::Decibels::decibelsToGain (trimDb);
}

void ScalarFloor::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), maxChannels); ++ch)
        processChannel (buffer.getWritePointer (ch), buffer.getNumSamples(), channels[static_cast<size_t> (ch)]);
}

void ScalarFloor::processChannel (float* samples, int numSamples, ChannelState& state) const noexcept
{
    // Coefficients, states and envelopes are copied to locals for the block and written back at
    // the end, so the loop reads no member memory.
    const auto lowCut = cleanCoefficients[0], midCut = cleanCoefficients[1], highCut = cleanCoefficients[2];
    const auto lowBand = bandCoefficients[0], midBand = bandCoefficients[1], highBand = bandCoefficients[2];
    auto lowCutState = state.clean[0], midCutState = state.clean[1], highCutState = state.clean[2];
    auto lowBandState = state.band[0], midBandState = state.band[1], highBandState = state.band[2];
    auto lowEnvelope = state.envelopes[0], midEnvelope = state.envelopes[1], highEnvelope = state.envelopes[2];
    const auto steps = rampSteps;
    const auto m = mix, t = trim;

    const auto reduction = [] (float e, size_t b)
    {
        return e > thresholds[b] ? juce::jlimit (0.0f, 1.0f, (e - thresholds[b]) * slopes[b]) : 0.0f;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        // The bells run low, mid, then high, the same order as the processor's chain.
        const auto y = tick (highCut, highCutState, tick (midCut, midCutState, tick (lowCut, lowCutState, x)));

        auto g = 1.0f;
        g -= reduction (follow (lowEnvelope, std::abs (tick (lowBand, lowBandState, x)), steps), 0);
        g -= reduction (follow (midEnvelope, std::abs (tick (midBand, midBandState, x)), steps), 1);
        g -= reduction (follow (highEnvelope, std::abs (tick (highBand, highBandState, x)), steps), 2);
        g = juce::jlimit (0.0f, 1.0f, g);

        samples[i] = (((y * g) - x) * m + x) * t;
    }

    state.clean = { lowCutState, midCutState, highCutState };
    state.band = { lowBandState, midBandState, highBandState };
    state.envelopes = { lowEnvelope, midEnvelope, highEnvelope };
}
