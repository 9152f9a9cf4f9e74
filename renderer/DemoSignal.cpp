/*
 * Builds the demo signal by adding three generated layers, bass, pad and noise, into one cleared
 * stereo buffer, then fades its ends and scales it to a fixed peak. Each layer is computed from
 * the sample index and fixed constants, and the noise comes from fixed seeds, so every call yields
 * the same samples. The layers only add with addSample, so the buffer must be cleared first and
 * the order of the three calls does not change the sum.
 */
#include "DemoSignal.h"

#include <array>
#include <cmath>

namespace Render
{
    namespace
    {
        constexpr double seconds = 6.0;
        constexpr double twoPi = juce::MathConstants<double>::twoPi;

        // An eight-note riff around the low band, played twice.
        constexpr std::array<double, 8> bassNotes { 55.00, 55.00, 65.41, 49.00, 55.00, 73.42, 65.41, 49.00 };
        // Sixteen notes of 0.375 s fill the six seconds: the riff once through and then again.
        constexpr double noteSeconds = seconds / 16.0;

        // Partials of a pad that sits between the mid and high bands.
        constexpr std::array<double, 5> padPartials { 200.0, 240.0, 270.0, 320.0, 400.0 };

        /** A round, plucked bass with most of its weight in the fundamental: the same on both
            channels, as in most mixes. */
        void addBass (juce::AudioBuffer<float>& buffer)
        {
            // The phase is accumulated rather than computed from t, so it stays continuous when
            // the note changes and no click appears.
            auto phase = 0.0;

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto t = i / demoSampleRate;
                // Example: at t = 1.0 s the note index is 2 (1.0 / 0.375 = 2.67), which plays
                // 65.41 Hz and is 0.25 s into the note. Indices 8 to 15 wrap to the start of the
                // riff below.
                const auto note = static_cast<size_t> (t / noteSeconds);
                const auto inNote = t - static_cast<double> (note) * noteSeconds;
                const auto attack = juce::jmin (1.0, inNote / 0.01);
                const auto release = juce::jmin (1.0, (noteSeconds - inNote) / 0.02);
                // A 10 ms linear attack, a 20 ms fade before the note's end and a slow exponential
                // decay keep each note from starting or stopping with a step.
                const auto level = 0.6 * attack * release * std::exp (-inNote * 0.6);

                phase += twoPi * bassNotes[note % bassNotes.size()] / demoSampleRate;

                auto sample = 0.0;

                // Five harmonics at 1 / k²: the second is a quarter of the fundamental and the
                // fifth a twenty-fifth.
                for (int k = 1; k <= 5; ++k)
                    sample += std::sin (phase * k) / (k * k);

                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.addSample (ch, i, static_cast<float> (level * sample));
            }
        }

        /** The build-up: a pad that swells over the whole signal, slightly wider on the right. */
        void addPad (juce::AudioBuffer<float>& buffer)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto t = i / demoSampleRate;
                    // The level rises linearly from 0.06 to 0.20 over the signal and wobbles by up
                    // to 20% at 0.5 Hz.
                    const auto swell = (0.06 + 0.14 * t / seconds) * (1.0 + 0.2 * std::sin (twoPi * 0.5 * t));
                    auto sample = 0.0;

                    // Partial p has amplitude 1 / (p + 1) and a starting phase of p radians.
                    // Channel 1 shifts every partial up by 0.4 Hz, so the two channels beat
                    // against each other.
                    for (size_t p = 0; p < padPartials.size(); ++p)
                        sample += std::sin (twoPi * (padPartials[p] + 0.4 * ch) * t + static_cast<double> (p)) / static_cast<double> (p + 1);

                    buffer.addSample (ch, i, static_cast<float> (swell * sample));
                }
            }
        }

        /** Quiet, darkened noise, different on each channel. */
        void addNoise (juce::AudioBuffer<float>& buffer)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                // A fixed seed per channel keeps the noise the same on every call and different
                // between the channels.
                juce::Random random (0x50125 + ch);
                auto smoothed = 0.0f;

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    // A one-pole low-pass of white noise in [-1, 1): each sample moves a fifth of
                    // the way towards the new random value, which dulls the highs.
                    smoothed += 0.2f * ((random.nextFloat() * 2.0f - 1.0f) - smoothed);
                    buffer.addSample (ch, i, 0.05f * smoothed);
                }
            }
        }
    }

    juce::AudioBuffer<float> makeDemoSignal()
    {
        const auto numSamples = static_cast<int> (seconds * demoSampleRate);
        juce::AudioBuffer<float> buffer (2, numSamples);
        // The layers add into the buffer, so it must start at zero.
        buffer.clear();

        addBass (buffer);
        addPad (buffer);
        addNoise (buffer);

        // The fades last 20 ms, which is 960 samples at 48 kHz, at each end.
        const auto fade = static_cast<int> (0.02 * demoSampleRate);
        buffer.applyGainRamp (0, fade, 0.0f, 1.0f);
        buffer.applyGainRamp (numSamples - fade, fade, 1.0f, 0.0f);

        // Peaks at -2 dB full scale.
        const auto peak = buffer.getMagnitude (0, numSamples);

        // A silent buffer is left as it is instead of dividing by zero. Otherwise the peak,
        // measured after the fades, is scaled to about 0.794.
        if (peak > 0.0f)
            buffer.applyGain (juce::Decibels::decibelsToGain (-2.0f) / peak);

        return buffer;
    }
}
