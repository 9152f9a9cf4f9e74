/*
 * Tests the renderer's response plot and its long-term spectrum. The plot tests run the real
 * renderer binary in a fresh per-test folder, decode the PNG it writes, and find each curve by
 * colour in the pixel column for a chosen frequency. That row is then compared with the row for a
 * closed-form gain computed in double precision. The spectrum tests drive Render::LongTermSpectrum
 * directly: blocks are fed through add, then levels are read as dB over a band around a frequency.
 */
#include "RenderTestHelpers.h"

#include "DemoSignal.h"
#include "LongTermSpectrum.h"
#include "ResponsePlot.h"

#include <complex>

using namespace RenderTestHelpers;

namespace
{
    /** The three bell cuts in series from the peaking-equaliser formulas, in double precision:
        Q 0.8 at 60, 250 and 500 Hz, each cut 18 dB deep at 100 %. */
    double theoreticalGainDb (std::array<double, 3> cleanPercent, double frequency, double sampleRate)
    {
        const std::array<double, 3> centres { 60.0, 250.0, 500.0 };
        // z is e^(-jω) at the probe frequency, so evaluating each biquad's numerator and
        // denominator polynomials at z gives its complex frequency response.
        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);
        auto gain = 1.0;

        for (size_t b = 0; b < centres.size(); ++b)
        {
            // a is the square root of the linear gain. At 100 % it is 10^(-18/40) ≈ 0.355. At 0 %
            // it is 1, which makes numerator equal denominator, so that bell adds 0 dB.
            const auto a = std::sqrt (std::pow (10.0, -18.0 * cleanPercent[b] / 100.0 / 20.0));
            const auto w = juce::MathConstants<double>::twoPi * centres[b] / sampleRate;
            const auto alpha = std::sin (w) / (2.0 * 0.8);
            const auto numerator = (1.0 + alpha * a) - 2.0 * std::cos (w) * z + (1.0 - alpha * a) * z * z;
            const auto denominator = (1.0 + alpha / a) - 2.0 * std::cos (w) * z + (1.0 - alpha / a) * z * z;
            // The bells run in series, so their magnitudes multiply here and are converted to dB
            // only once, at the end.
            gain *= std::abs (numerator / denominator);
        }

        return 20.0 * std::log10 (gain);
    }

    /** The mean row of the pixels in one column that have the colour of a curve's stroke, or
        -1 when there are none. Antialiased edges and translucent fills are too far off to count. */
    double rowOfColour (const juce::Image& image, int x, juce::Rectangle<float> area, juce::Colour colour, bool topmostOnly = false)
    {
        auto sum = 0.0;
        auto count = 0;

        // Only rows inside the given area are scanned, so labels or curves in the other panel
        // cannot match.
        for (auto y = juce::roundToInt (area.getY()); y < juce::roundToInt (area.getBottom()); ++y)
        {
            const auto pixel = image.getPixelAt (x, y);
            const auto distance = std::abs (pixel.getRed() - colour.getRed()) + std::abs (pixel.getGreen() - colour.getGreen())
                                + std::abs (pixel.getBlue() - colour.getBlue());

            // A pixel counts as the stroke colour when the summed absolute RGB difference is under
            // 40; alpha is not compared.
            if (distance < 40)
            {
                // With topmostOnly, the highest matching row is returned instead of the mean, so a
                // curve is located by its upper edge.
                if (topmostOnly)
                    return y;

                sum += y;
                ++count;
            }
        }

        return count > 0 ? sum / count : -1.0;
    }

    juce::Image loadPng (const juce::File& file)
    {
        juce::FileInputStream stream (file);
        juce::PNGImageFormat png;

        // An unreadable or non-PNG file yields an invalid image, which is why callers assert
        // isValid.
        if (! stream.openedOk() || ! png.canUnderstand (stream))
            return {};

        // canUnderstand reads from the stream, so it is rewound to the start before decoding.
        stream.setPosition (0);
        return png.decodeImage (stream);
    }

    struct CurveCase
    {
        std::array<double, 3> cleanPercent;
        double sampleRate;
        std::vector<double> frequencies;
    };
}

//==============================================================================
using RenderPlot = RenderFolder;

TEST_F (RenderPlot, WithoutAnAudioOutputWritesOnlyThePicture)
{
    // With --demo and --plot but no audio file, the only report is the plot, and the folder
    // listing confirms nothing else was written.
    const auto run = runRenderer ({ "--low-clean", "100", "--plot", path ("plot.png"), "--demo" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.output.trimEnd(), "sorvane-render: wrote " + path ("plot.png"));
    EXPECT_EQ (listing(), juce::StringArray { "plot.png" });

    const auto image = loadPng (file ("plot.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), Render::ResponsePlot::width);
    EXPECT_EQ (image.getHeight(), Render::ResponsePlot::height);
}

TEST_F (RenderPlot, BesideTheAudioOutputLeavesItUnchanged)
{
    const auto input = file ("in.wav");
    writeAudio (input, makeSignal (2, 44100.0, 20000), 44100.0, 24);

    // The same settings are rendered with and without --plot. Byte-identical audio shows that
    // plotting leaves the processed output unchanged. The report lists the audio file before the
    // plot.
    const auto withPlot = runRenderer ({ "--mid-clean", "70", "--plot", path ("plot.png"), input.getFullPathName(), path ("a.wav") });
    const auto withoutPlot = runRenderer ({ "--mid-clean", "70", input.getFullPathName(), path ("b.wav") });
    ASSERT_EQ (withPlot.exitCode, 0) << withPlot.output;
    ASSERT_EQ (withoutPlot.exitCode, 0) << withoutPlot.output;

    EXPECT_EQ (withPlot.output, "sorvane-render: wrote " + path ("a.wav") + "\nsorvane-render: wrote " + path ("plot.png") + "\n");
    EXPECT_TRUE (file ("a.wav").hasIdenticalContentTo (file ("b.wav")));
    EXPECT_TRUE (loadPng (file ("plot.png")).isValid());
}

TEST_F (RenderPlot, ResponseCurveSitsWhereTheoryPutsIt)
{
    // 60 Hz at Low Clean 100 % must land on the -18 dB line; the others check the shape, the
    // sum of overlapping bells and the design at another rate.
    const std::vector<CurveCase> cases {
        { { 100.0, 0.0, 0.0 },  48000.0, { 60.0, 20.0, 150.0, 1000.0 } },
        { { 0.0, 50.0, 100.0 }, 44100.0, { 250.0, 350.0, 500.0, 2000.0 } },
        { { 100.0, 100.0, 100.0 }, 22050.0, { 60.0, 120.0, 400.0, 3000.0 } },
    };

    const Render::ResponsePlot::Geometry geometry;
    // This checks the formula itself: at a bell's centre its gain is a², so 100 % Low Clean gives
    // exactly -18 dB at 60 Hz.
    ASSERT_NEAR (theoreticalGainDb ({ 100.0, 0.0, 0.0 }, 60.0, 48000.0), -18.0, 1.0e-6);

    for (const auto& c : cases)
    {
        const auto input = file ("in.wav");
        // Half a second of mono 16-bit audio is written at each case's rate. No audio output is
        // given, so the renderer writes only the plot.
        writeAudio (input, makeSignal (1, c.sampleRate, static_cast<int> (c.sampleRate / 2)), c.sampleRate, 16);
        const auto run = runRenderer ({ "--low-clean", juce::String (c.cleanPercent[0]), "--mid-clean", juce::String (c.cleanPercent[1]),
                                        "--high-clean", juce::String (c.cleanPercent[2]), "--plot", path ("plot.png"), input.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto image = loadPng (file ("plot.png"));
        ASSERT_TRUE (image.isValid());

        for (const auto frequency : c.frequencies)
        {
            const auto expectedDb = theoreticalGainDb (c.cleanPercent, frequency, c.sampleRate);
            const auto x = juce::roundToInt (geometry.xForFrequency (frequency));
            const auto row = rowOfColour (image, x, geometry.responseArea, Render::PlotColours::response);
            // The curve must sit within 2 pixels of the row the geometry gives for the theoretical
            // gain.
            EXPECT_NEAR (row, geometry.yForGainDb (expectedDb), 2.0)
                << frequency << " Hz at " << c.sampleRate << " Hz, expected " << expectedDb << " dB";
        }
    }
}

TEST_F (RenderPlot, OutputSpectrumDropsBelowTheInputAt60HzOnTheDemo)
{
    const auto run = runRenderer ({ "--low-clean", "100", "--plot", path ("plot.png"), "--demo" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto image = loadPng (file ("plot.png"));
    ASSERT_TRUE (image.isValid());

    // Lower on the screen is quieter; the cut is 18 dB deep, far more than a few pixels.
    const Render::ResponsePlot::Geometry geometry;
    const auto x = juce::roundToInt (geometry.xForFrequency (60.0));
    const auto before = rowOfColour (image, x, geometry.spectrumArea, Render::PlotColours::input, true);
    const auto after = rowOfColour (image, x, geometry.spectrumArea, Render::PlotColours::output, true);
    ASSERT_GE (before, 0.0);
    ASSERT_GE (after, 0.0);
    // This assumes the spectrum area spans 80 dB in height. A larger y is lower on screen, so the
    // output curve must sit more than 12 dB worth of pixels below the input curve.
    const auto pixelsPerDb = geometry.spectrumArea.getHeight() / 80.0;
    EXPECT_GT (after - before, 12.0 * pixelsPerDb);
}

//==============================================================================
TEST (LongTermSpectrum, ReadsASinesLevelAndNothingAnOctaveAway)
{
    struct Case { double sampleRate, frequency, amplitude; };

    for (const auto& c : { Case { 48000.0, 1000.0, 0.5 }, Case { 44100.0, 60.0, 0.1 }, Case { 96000.0, 250.0, 0.02 },
                           Case { 22050.0, 5000.0, 1.0 } })
    {
        // The signal is two seconds long, and the two channels differ by a one-radian phase
        // offset.
        juce::AudioBuffer<float> sine (2, static_cast<int> (c.sampleRate * 2));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sine.getNumSamples(); ++i)
                sine.setSample (ch, i, static_cast<float> (c.amplitude * std::sin (juce::MathConstants<double>::twoPi * c.frequency * i / c.sampleRate + ch)));

        Render::LongTermSpectrum spectrum (c.sampleRate, 2);

        // Blocks of an odd length, so frames straddle them.
        for (int start = 0; start < sine.getNumSamples(); start += 1000)
        {
            const auto length = juce::jmin (1000, sine.getNumSamples() - start);
            // This buffer refers to a slice of the sine's own sample memory rather than copying
            // it. The 1000-sample blocks do not line up with the spectrum's frames.
            spectrum.add (juce::AudioBuffer<float> (sine.getArrayOfWritePointers(), 2, start, length));
        }

        spectrum.finish();
        // For a sine, the expected reading is its peak amplitude in dB. For example, 0.5 gives
        // about -6.02 dB, allowed within 0.5 dB.
        const auto expected = juce::Decibels::gainToDecibels (c.amplitude);
        // Bins at most 1.5 Hz wide keep even a 60 Hz tone clearly apart from the octaves either
        // side of it.
        EXPECT_LE (spectrum.getBinWidth(), 1.5);
        EXPECT_GT (spectrum.getNumFrames(), 2);
        EXPECT_NEAR (spectrum.getBandLevelDb (c.frequency, 6.0), expected, 0.5) << c.frequency << " Hz";
        // One octave up and one octave down must both read at least 60 dB below the tone, which
        // bounds the spectrum's leakage.
        EXPECT_LT (spectrum.getBandLevelDb (c.frequency * 2.0, 6.0), expected - 60.0) << c.frequency << " Hz";
        EXPECT_LT (spectrum.getBandLevelDb (c.frequency / 2.0, 6.0), expected - 60.0) << c.frequency << " Hz";
    }
}

TEST (LongTermSpectrum, OfTheDemoFallsAt60HzWithLowCleanButNotHigh)
{
    const auto demo = Render::makeDemoSignal();
    // The demo is processed through the plug-in's processor in 512-sample blocks with Low Clean at
    // 100, the other clean amounts at 0 and mix at 100.
    const auto processed = processDirectly (demo, Render::demoSampleRate, 512, { 100.0f, 0.0f, 0.0f, 100.0f });

    Render::LongTermSpectrum before (Render::demoSampleRate, 2), after (Render::demoSampleRate, 2);
    before.add (demo);
    after.add (processed);

    const auto drop = [&] (double frequency)
    {
        return before.getBandLevelDb (frequency, 6.0) - after.getBandLevelDb (frequency, 6.0);
    };

    // 18 dB from the bell, plus a little from the detectors, which duck every frequency alike.
    EXPECT_GT (drop (60.0), 15.0);
    EXPECT_LT (drop (60.0), 24.0);
    // 5000 Hz lies far from every bell centre, so its level may change by no more than 3 dB either
    // way.
    EXPECT_LT (std::abs (drop (5000.0)), 3.0);
}
