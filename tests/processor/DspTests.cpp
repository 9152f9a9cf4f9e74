/*
 * Checks the cleaning processor's audio against closed-form expectations. Each of three bell cuts
 * reaches -18 dB at its centre at 100 %, and an output trim adds 0.15 dB per full band. Further
 * tests cover the envelope-driven broadband gain, silence, decay, and bit-exact agreement with a
 * sample-by-sample reference chain. Most tests build a processor with prepared(), push sines from
 * sine() through process(), and compare RMS ratios or single samples. Settings arrays hold the
 * low, mid and high Clean amounts, then Mix.
 */
#include "DspHelpers.h"

#include <gtest/gtest.h>

using namespace TestHelpers;
using namespace DspHelpers;

namespace
{
    constexpr double rate = 48000.0;
    // Bell centres in Hz for the low, mid and high bands, in the same order as the clean[] indices
    // and band numbers used below.
    const std::array<double, 3> centres { 60.0, 250.0, 500.0 };

    /** The cleaning chain's gain at f, measured with a settled sine quiet enough that no band
        detector reacts, with the output trim divided out. */
    double measuredChainGain (std::array<float, 3> clean, double f)
    {
        // Mix is 100 so the whole signal goes through the bells, and the 0.05 amplitude is the
        // quiet level that keeps the band detectors idle.
        auto p = prepared (rate, 1, { clean[0], clean[1], clean[2], 100.0f });
        // Two seconds are generated, but only the second half is measured, so the filters'
        // start-up transient does not enter the ratio.
        const auto length = (int) rate * 2;
        const auto input = sine (1, length, rate, { { f, 0.05f } });
        auto output = input;
        process (*p, output);

        // The trim is 0.15 dB per band at 100 %, summed over the bands. For example, {25, 75, 50}
        // gives 0.15 × 150 / 100 = 0.225 dB, removed below as a factor of 10^(0.225/20).
        const auto trimDb = 0.15 * (clean[0] + clean[1] + clean[2]) / 100.0;
        const auto settled = length / 2;
        return rms (output, 0, settled, length - settled) / rms (input, 0, settled, length - settled)
               / std::pow (10.0, trimDb / 20.0);
    }

    // Ideal gain at f is the product of the three bells' magnitudes, each cut by 18 dB times its
    // Clean fraction. Clean 50 gives -9 dB, about 0.355 linear, while Clean 0 gives unity, so that
    // bell drops out of the product.
    double expectedChainGain (std::array<float, 3> clean, double f)
    {
        auto gain = 1.0;

        for (size_t b = 0; b < 3; ++b)
            gain *= bellMagnitude (f, centres[b], std::pow (10.0, -18.0 * clean[b] / 100.0 / 20.0), rate);

        return gain;
    }
}

TEST (Dsp, BellCutsMatchTheTextbookResponse)
{
    // The settings cover all off, each band alone, and a blend. The frequencies take in each
    // centre, 120 Hz between them, and 1 kHz above them all, each checked to within 0.02 dB.
    const std::array<float, 3> settings[] {
        { 0.0f, 0.0f, 0.0f },
        { 100.0f, 0.0f, 0.0f },
        { 0.0f, 50.0f, 0.0f },
        { 0.0f, 0.0f, 100.0f },
        { 25.0f, 75.0f, 50.0f },
    };
    const double frequencies[] { 60.0, 120.0, 250.0, 500.0, 1000.0 };

    for (const auto& clean : settings)
        for (auto f : frequencies)
            EXPECT_NEAR (toDb (measuredChainGain (clean, f)), toDb (expectedChainGain (clean, f)), 0.02)
                << clean[0] << "/" << clean[1] << "/" << clean[2] << " % at " << f << " Hz";
}

TEST (Dsp, EachCleanCutsItsOwnCentre)
{
    // Each band is tried alone at 0, 50 and 100 %. The gain at its own centre must be -18 dB times
    // the fraction, so -9 dB at 50 %.
    for (size_t band = 0; band < 3; ++band)
    {
        for (auto amount : { 0.0f, 50.0f, 100.0f })
        {
            std::array<float, 3> clean {};
            clean[band] = amount;
            const auto expectedDb = -18.0 * amount / 100.0;
            const auto measuredDb = toDb (measuredChainGain (clean, centres[band]));

            EXPECT_NEAR (measuredDb, expectedDb, 0.02) << "band " << band << " at " << amount << " %";

            // The other bands' centres move only by this bell's own skirt.
            for (size_t other = 0; other < 3; ++other)
            {
                if (other != band)
                {
                    // The other two bells sit at unity, so at their centres the expected gain is
                    // just this bell's magnitude there.
                    EXPECT_NEAR (toDb (measuredChainGain (clean, centres[other])),
                                 toDb (bellMagnitude (centres[other], centres[band], std::pow (10.0, expectedDb / 20.0), rate)),
                                 0.02) << "band " << band << " seen at " << centres[other];
                }
            }
        }
    }
}

TEST (Dsp, AllCleanAtZeroPassesAQuietSignal)
{
    auto p = prepared (rate, 2);
    // Three partials at 0.02 each, one at 3 kHz above every centre, must come out within 1e-6 per
    // sample. With all Clean at 0, neither a bell, the trim nor the broadband gain may act.
    const auto input = sine (2, 48000, rate, { { 60.0, 0.02f }, { 250.0, 0.02f }, { 3000.0, 0.02f } });
    auto output = input;
    process (*p, output);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i), 1.0e-6f) << ch << ":" << i;
}

TEST (Dsp, MixAtZeroGivesTheDryInputTimesTheTrim)
{
    // Mix 0 with every Clean at 100 leaves only the trim. 1.0531737 is 10^(0.45/20), three bands
    // at 0.15 dB each, and it must hold from the first sample.
    auto p = prepared (rate, 2, { 100.0f, 100.0f, 100.0f, 0.0f });
    const auto input = sine (2, 24000, rate, { { 60.0, 0.9f }, { 500.0, 0.5f } });
    auto output = input;
    process (*p, output);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i) * 1.0531737f, 1.0e-6f) << ch << ":" << i;
}

TEST (Dsp, TrimGrowsWithEachClean)
{
    // Mix at 0 leaves only the trim: 0.15 dB for each band at 100 %.
    for (size_t band = 0; band < 3; ++band)
    {
        // The fourth entry is Mix, left at 0 so only one band's trim remains. It is read at sample
        // 100 of a 1 kHz sine as the ratio 10^(0.15/20) ≈ 1.0174.
        std::array<float, 4> settings { 0.0f, 0.0f, 0.0f, 0.0f };
        settings[band] = 100.0f;
        auto p = prepared (rate, 1, settings);
        auto buffer = sine (1, 512, rate, { { 1000.0, 0.5f } });
        const auto input = buffer;
        process (*p, buffer);

        EXPECT_NEAR (buffer.getSample (0, 100) / input.getSample (0, 100), std::pow (10.0, 0.15 / 20.0), 1.0e-6) << band;
    }
}

TEST (Dsp, EnvelopeRampLengthFollowsTheRate)
{
    // Each expected step count is 0.05 s of samples; at 22050 Hz that is 1102.5, counted as 1102.
    const std::pair<double, int> cases[] { { 44100.0, 2205 }, { 48000.0, 2400 }, { 96000.0, 4800 }, { 22050.0, 1102 } };

    for (const auto& [sampleRate, steps] : cases)
    {
        auto p = prepared (sampleRate, 2);

        for (int b = 0; b < 3; ++b)
            for (int ch = 0; ch < 2; ++ch)
            {
                // Taken by value, so ramping it here leaves the processor's own envelope
                // untouched; a freshly prepared one must start at 0.
                auto envelope = p->getBandEnvelope (b, ch);
                EXPECT_EQ (envelope.getCurrentValue(), 0.0f);
                envelope.setTargetValue (1.0f);

                int count = 0;

                while (envelope.isSmoothing())
                {
                    envelope.getNextValue();
                    ++count;
                }

                EXPECT_EQ (count, steps) << sampleRate;
            }
    }
}

TEST (Dsp, BroadbandGainFollowsTheBandEnvelopes)
{
    // With every Clean at 0 and Mix at 100, the output is the input times the broadband gain,
    // so the gain of the last sample can be read off and checked against the envelopes.
    struct Case { const char* name; std::initializer_list<std::pair<double, float>> partials; float lowMin, lowMax; };
    // In the capped case the reduction reaches 1 once (e - 0.08) × 0.3 ≥ 1, that is e ≥ about
    // 3.41, so lowMin 3.42 makes sure the cap is hit. With all three bands capped, 1 - 3 = -2 is
    // clamped to 0.
    const Case cases[] {
        { "quiet",                  { { 60.0, 0.05f } },                                     0.0f,  0.08f },
        { "low envelope near 0.2",  { { 60.0, 0.31f } },                                     0.17f, 0.23f },
        { "low envelope near 0.5",  { { 60.0, 0.79f } },                                     0.45f, 0.55f },
        { "all three near 1",       { { 60.0, 1.6f }, { 250.0, 1.6f }, { 500.0, 1.6f } },    0.8f,  1.3f },
        { "low reduction capped",   { { 60.0, 6.0f } },                                      3.42f, 5.0f },
        { "gain floored at 0",      { { 60.0, 9.0f }, { 250.0, 9.0f }, { 500.0, 9.0f } },    3.42f, 9.0f },
    };
    // A band whose envelope passes its threshold subtracts (e - threshold) × slope, capped at 1.
    // For example, a low envelope of 0.5 subtracts 0.42 × 0.3 = 0.126, leaving a gain of 0.874.
    const float thresholds[] { 0.08f, 0.06f, 0.06f };
    const float slopes[] { 0.3f, 0.25f, 0.25f };

    for (const auto& c : cases)
    {
        auto p = prepared (rate, 1);
        const auto length = 24000 + 100; // ends well off a zero crossing
        const auto input = sine (1, length, rate, c.partials);
        auto output = input;
        process (*p, output);

        float expected = 1.0f;

        for (int b = 0; b < 3; ++b)
        {
            // The expectation is rebuilt from the envelope values left after processing, since
            // those set the last sample's gain, rather than from the case's nominal level.
            const auto e = p->getBandEnvelope (b, 0).getCurrentValue();

            if (e > thresholds[b])
                expected -= juce::jlimit (0.0f, 1.0f, (e - thresholds[b]) * slopes[b]);
        }

        expected = juce::jlimit (0.0f, 1.0f, expected);

        const auto low = p->getBandEnvelope (0, 0).getCurrentValue();
        EXPECT_TRUE (low >= c.lowMin && low <= c.lowMax) << c.name << ": low envelope " << low;
        const auto x = input.getSample (0, length - 1);
        // The last sample must be far enough from zero to carry the gain, and the tolerance scales
        // with |x| plus a small floor.
        ASSERT_GT (std::abs (x), 0.01f) << c.name;
        EXPECT_NEAR (output.getSample (0, length - 1), x * expected, 2.0e-6f * std::abs (x) + 1.0e-7f) << c.name;
    }
}

TEST (Dsp, SilenceInGivesSilenceOut)
{
    // Even with every knob away from zero and Mix at 70, silent input must give exactly 0.0f on
    // every sample.
    auto p = prepared (rate, 2, { 100.0f, 50.0f, 25.0f, 70.0f });
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    process (*p, buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.0f);
}

TEST (Dsp, AfterTheSoundStopsOutputAndEnvelopesDecay)
{
    // Half a second of loud partials in all three bands, at full Clean and Mix, drives the
    // envelopes up before 4 s of silence.
    auto p = prepared (rate, 2, { 100.0f, 100.0f, 100.0f, 100.0f });
    auto sound = sine (2, 24000, rate, { { 60.0, 0.8f }, { 250.0, 0.5f }, { 500.0, 0.5f } });
    process (*p, sound);

    juce::AudioBuffer<float> silence (2, (int) rate * 4);
    silence.clear();
    process (*p, silence);

    // Only the last 4800 samples, 0.1 s at 48 kHz, must have fallen below 1e-30, and by the end
    // each envelope must be exactly 0.
    const auto tail = silence.getNumSamples() - 4800;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = tail; i < silence.getNumSamples(); ++i)
            ASSERT_LT (std::abs (silence.getSample (ch, i)), 1.0e-30f) << ch << ":" << i;

        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (p->getBandEnvelope (b, ch).getCurrentValue(), 0.0f) << b << "/" << ch;
    }
}

TEST (Dsp, MatchesThePlainSampleBySampleChainBitForBit)
{
    struct Case { double rate; std::array<float, 4> amounts; int blockSize; };
    // Block sizes run from 1 to 4096 over rates from 22050 to 96000 Hz, including fractional
    // amounts and Mix at 0.
    const Case cases[] {
        { 48000.0,  { 50.0f, 50.0f, 50.0f, 100.0f }, 512 },
        { 44100.0,  { 100.0f, 0.0f, 37.5f, 60.0f },  1 },
        { 96000.0,  { 12.35f, 88.0f, 0.0f, 0.0f },   100 },
        { 22050.0,  { 0.0f, 0.0f, 0.0f, 100.0f },    1500 },
        { 48000.0,  { 100.0f, 100.0f, 100.0f, 33.0f }, 4096 },
    };

    for (const auto& c : cases)
    {
        auto p = prepared (c.rate, 2, c.amounts, c.blockSize);
        // One reference per channel, each fed that channel's samples in order, since it carries
        // filter and envelope state from call to call.
        std::array<ReferenceChannel, 2> reference { ReferenceChannel (c.rate, c.amounts), ReferenceChannel (c.rate, c.amounts) };

        auto buffer = sine (2, (int) c.rate, c.rate, { { 60.0, 0.9f }, { 250.0, 0.6f }, { 500.0, 0.5f }, { 3000.0, 0.2f } });
        // Channel 1 is scaled by 0.3, so the two channels differ and any state shared between them
        // would show.
        buffer.applyGain (1, 0, buffer.getNumSamples(), 0.3f);
        auto expected = buffer;

        // ASSERT_EQ on floats demands identical bits, so splitting the signal into blocks of any
        // size must not change a single rounding.
        process (*p, buffer, c.blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto want = reference[(size_t) ch].process (expected.getSample (ch, i));
                ASSERT_EQ (buffer.getSample (ch, i), want) << c.rate << " Hz, blocks of " << c.blockSize << ", at " << ch << ":" << i;
            }
    }
}

TEST (Dsp, BellsAreRedesignedForEveryChangeOfAmountOrRate)
{
    // A change of one knob redesigns only what it moves; after each step every bell must still
    // be exactly what a fresh processor with the same settings and rate runs.
    struct Step { const char* what; int parameter; float value; double sampleRate; };
    // A parameter of -1 means re-preparing at the step's rate; the other steps keep the current
    // rate. Setting Low Clean to 0 twice checks that a repeat of the same value still leaves the
    // bells right.
    const Step steps[] {
        { "Low Clean to 100 %",      0, 100.0f,  0.0 },
        { "Mix to 50 %",             3, 50.0f,   0.0 },
        { "Mid Clean to 37.5 %",     1, 37.5f,   0.0 },
        { "prepare at 96 kHz",      -1, 0.0f,    96000.0 },
        { "High Clean to 12.34 %",   2, 12.34f,  0.0 },
        { "Low Clean back to 0 %",   0, 0.0f,    0.0 },
        { "Low Clean to 0 % again",  0, 0.0f,    0.0 },
        { "prepare at 44.1 kHz",    -1, 0.0f,    44100.0 },
    };

    std::array<float, 4> settings { 0.0f, 0.0f, 0.0f, 100.0f };
    auto sampleRate = rate;
    auto p = prepared (sampleRate, 2, settings);
    juce::AudioBuffer<float> silence (2, 1);

    for (const auto& step : steps)
    {
        if (step.parameter >= 0)
        {
            settings[(size_t) step.parameter] = step.value;
            setValue (*p, parameterIDs()[(size_t) step.parameter], step.value);
        }
        else
        {
            sampleRate = step.sampleRate;
            // The rate goes to setRateAndBufferSizeDetails as well as prepareToPlay, so the rate
            // the processor reports matches the one it was prepared at.
            p->setRateAndBufferSizeDetails (sampleRate, 512);
            p->prepareToPlay (sampleRate, 512);
        }

        silence.clear();
        // A one-sample block of silence runs before comparing, so the processor is checked after
        // processing with the new settings. The fresh instance comes from the tracked settings and
        // rate.
        process (*p, silence);
        const auto fresh = prepared (sampleRate, 2, settings);

        // Coefficients are compared for exact equality, not closeness, for every band and channel.
        for (int band = 0; band < 3; ++band)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (p->getCleanFilter (band, ch).coefficients->coefficients,
                           fresh->getCleanFilter (band, ch).coefficients->coefficients)
                    << "after " << step.what << ", band " << band << ", channel " << ch;
    }
}
