/*
 * Test helpers for the processor: they build a processor prepared at a layout, rate and settings,
 * make sine partials, run a buffer through in fixed-size blocks, and measure RMS and decibels.
 * Tests use the textbook peaking-filter magnitude to predict a cut. ReferenceChannel recomputes
 * one channel sample by sample, from its own filters and smoothers, as an independent result that
 * tests compare with the processor's.
 */
#pragma once

#include "TestHelpers.h"

#include <cmath>
#include <complex>

namespace DspHelpers
{
    constexpr double pi = 3.14159265358979323846;

    /** A processor prepared for the given layout and rate, with the given parameter values. */
    inline std::unique_ptr<KTSorvaneAudioProcessor> prepared (double sampleRate, int numChannels,
                                                              std::array<float, 4> settings = { 0.0f, 0.0f, 0.0f, 100.0f },
                                                              int blockSize = 512)
    {
        auto p = TestHelpers::makeProcessor();
        /* Any channel count other than 1 gets a stereo layout. */
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        p->setBusesLayout (layout);

        /* The four settings are applied in parameterIDs() order before preparing, so the first
           audio block already uses them. */
        for (size_t i = 0; i < 4; ++i)
            TestHelpers::setValue (*p, TestHelpers::parameterIDs()[i], settings[i]);

        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        return p;
    }

    inline juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate,
                                          std::initializer_list<std::pair<double, float>> partials)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                double v = 0.0;

                /* Each channel gets the same sum of partials; a partial's amplitude is its peak. */
                for (const auto& [frequency, amplitude] : partials)
                    v += amplitude * std::sin (2.0 * pi * frequency * i / sampleRate);

                buffer.setSample (ch, i, (float) v);
            }

        return buffer;
    }

    /** Runs the whole buffer through the processor in blocks of the given size. */
    inline void process (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize = 512)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            /* The last block can be shorter: 1000 samples in blocks of 512 run as 512 then 488. */
            const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
            /* The block points into the buffer's own channels, so processing writes the result in
               place. */
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            p.processBlock (block, midi);
        }
    }

    inline double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
    {
        double sum = 0.0;

        for (int i = start; i < start + length; ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

        return std::sqrt (sum / length);
    }

    /** Magnitude of the textbook peaking equaliser (Q 0.8, gain g at f0) at frequency f. */
    inline double bellMagnitude (double f, double f0, double gainFactor, double sampleRate)
    {
        /* With A as the square root of the gain, the magnitude at f0 is exactly gainFactor; the
           0.8 in alpha is the fixed Q. */
        const auto A = std::sqrt (gainFactor);
        const auto w0 = 2.0 * pi * f0 / sampleRate;
        const auto alpha = std::sin (w0) / (2.0 * 0.8);
        /* z is the unit-circle point for frequency f, so num/den evaluates the filter's response
           there. */
        const auto z = std::polar (1.0, -2.0 * pi * f / sampleRate);
        const auto num = (1.0 + alpha * A) - 2.0 * std::cos (w0) * z + (1.0 - alpha * A) * z * z;
        const auto den = (1.0 + alpha / A) - 2.0 * std::cos (w0) * z + (1.0 - alpha / A) * z * z;
        return std::abs (num / den);
    }

    inline double toDb (double gain)    { return 20.0 * std::log10 (gain); }
}

namespace DspHelpers
{
    /** The cleaning chain, detectors, mix and trim written out sample by sample with the
        framework's own filters and smoothers, the plain way: the reference the optimised audio
        path must match bit for bit. */
    class ReferenceChannel
    {
    public:
        ReferenceChannel (double sampleRate, std::array<float, 4> amounts) : mix (amounts[3] / 100.0f)
        {
            const float frequencies[] { 60.0f, 250.0f, 500.0f };
            /* The cleaning filters are designed at the rate rounded to float; the band-pass
               filters use the full double rate. */
            const auto rate = (double) (float) sampleRate;

            for (size_t b = 0; b < 3; ++b)
            {
                /* Amount 100 gives -18 dB (factor about 0.126); amount 50 gives -9 dB. */
                const auto gainFactor = juce::Decibels::decibelsToGain (-18.0f * (amounts[b] / 100.0f));
                clean[b].coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, frequencies[b], 0.8f, gainFactor);
                band[b].coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, frequencies[b], 1.0f);
                clean[b].reset();
                band[b].reset();
                /* Each envelope glides toward its target over 50 ms, starting from zero. */
                envelope[b].reset (sampleRate, 0.05);
                envelope[b].setCurrentAndTargetValue (0.0f);
            }

            /* Each band at 100 % adds 0.15 dB, so all three at 100 % give a trim of 0.45 dB, about
               1.0532. */
            trim = juce::Decibels::decibelsToGain (0.15f * (amounts[0] / 100.0f) + 0.15f * (amounts[1] / 100.0f) + 0.15f * (amounts[2] / 100.0f));
        }

        float process (float x)
        {
            const float thresholds[] { 0.08f, 0.06f, 0.06f };
            const float slopes[] { 0.3f, 0.25f, 0.25f };

            const auto y = clean[2].processSample (clean[1].processSample (clean[0].processSample (x)));
            auto g = 1.0f;

            for (size_t b = 0; b < 3; ++b)
            {
                /* The detectors read the dry input, not the cleaned signal. */
                const auto target = std::abs (band[b].processSample (x));

                /* The target is set only when it really changes, since setting one starts a new 50
                   ms ramp. */
                if (! approximatelyEqual (target, envelope[b].getTargetValue()))
                    envelope[b].setTargetValue (target);

                const auto e = envelope[b].getNextValue();

                /* With an envelope of 0.18 in the first band, g loses (0.18 - 0.08) × 0.3 = 0.03. */
                if (e > thresholds[b])
                    g -= juce::jlimit (0.0f, 1.0f, (e - thresholds[b]) * slopes[b]);
            }

            /* All three bands can each subtract up to 1, so the sum is clamped back into 0 to 1. */
            g = juce::jlimit (0.0f, 1.0f, g);
            /* Mix 1 gives the cleaned, gated signal times the trim; mix 0 gives the dry input
               times the trim. */
            return (((y * g) - x) * mix + x) * trim;
        }

    private:
        static bool approximatelyEqual (float a, float b)
        {
            const auto difference = std::abs (a - b);
            /* Equal within the smallest normal float, or within one epsilon relative to the larger
               magnitude. */
            return difference <= std::numeric_limits<float>::min()
                || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
        }

        std::array<juce::dsp::IIR::Filter<float>, 3> clean, band;
        std::array<juce::SmoothedValue<float>, 3> envelope;
        float mix, trim;
    };
}
