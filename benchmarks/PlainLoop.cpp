/*
 * Runs the processor's chain with one framework filter object and SmoothedValue per band and
 * channel, stepping every sample through all of them in turn. The constructor designs the bells,
 * detectors and envelopes from the percent parameters, and process carries their state across
 * calls.
 */
#include "PlainLoop.h"

#include "ApproximateTarget.h"
#include "ReferenceChain.h"

using ReferenceChain::frequencies, ReferenceChain::thresholds, ReferenceChain::slopes;

PlainLoop::PlainLoop (double sampleRate, std::array<float, numBands> cleanAmounts, float mixAmount)
    : mix (mixAmount / 100.0f)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    auto trimDb = 0.0f;

    for (size_t b = 0; b < numBands; ++b)
    {
        // At 100 percent a bell cuts 18 dB (a gain of about 0.126); at 0 it is flat.
        const auto gain = juce::Decibels::decibelsToGain (-18.0f * (cleanAmounts[b] / 100.0f));
        // Each band at 100 percent adds 0.15 dB of trim, so all three at 100 give 0.45 dB.
        trimDb += 0.15f * (cleanAmounts[b] / 100.0f);

        for (size_t ch = 0; ch < maxChannels; ++ch)
        {
            cleanFilters[b][ch] = juce::dsp::IIR::Filter<float> (Coefficients::makePeakFilter (sampleRate, frequencies[b], 0.8f, gain));
            bandFilters[b][ch] = juce::dsp::IIR::Filter<float> (Coefficients::makeBandPass (sampleRate, frequencies[b], 1.0f));
            // A 50 ms ramp, which is 2400 samples at 48 kHz.
            bandEnvelopes[b][ch].reset (sampleRate, 0.05);
            bandEnvelopes[b][ch].setCurrentAndTargetValue (0.0f);
        }
    }

    trim = juce::Decibels::decibelsToGain (trimDb);
}

void PlainLoop::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const auto m = mix, t = trim;

    for (size_t ch = 0; ch < (size_t) juce::jmin (buffer.getNumChannels(), maxChannels); ++ch)
    {
        auto* samples = buffer.getWritePointer ((int) ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = samples[i];
            const auto y = cleanFilters[2][ch].processSample (cleanFilters[1][ch].processSample (cleanFilters[0][ch].processSample (x)));
            auto g = 1.0f;

            for (size_t b = 0; b < numBands; ++b)
            {
                auto& envelope = bandEnvelopes[b][ch];
                const auto target = std::abs (bandFilters[b][ch].processSample (x));

                // Setting a target restarts the ramp, so only a changed one is set.
                if (! sameTarget (target, envelope.getTargetValue()))
                    envelope.setTargetValue (target);

                const auto e = envelope.getNextValue();

                // For example, e = 0.2 on band 0 takes (0.2 − 0.08) × 0.3 = 0.036 off the gain.
                if (e > thresholds[b])
                    g -= juce::jlimit (0.0f, 1.0f, (e - thresholds[b]) * slopes[b]);
            }

            g = juce::jlimit (0.0f, 1.0f, g);
            samples[i] = (((y * g) - x) * m + x) * t;
        }
    }
}
