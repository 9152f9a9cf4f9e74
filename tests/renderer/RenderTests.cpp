/*
 * Checks the command-line renderer from end to end. Each case writes an input file, runs the
 * renderer as a process with fixed options and reads the result back. It compares that result with
 * the processor run directly on the same samples. Other tests check that a kept bit depth stays
 * within one quantisation step, that saved state round-trips and that explicit options override
 * it, that the demo signal keeps its shape, and that progress reported by `Render::render` rises
 * to exactly one. `storedValues` and `rms` help by reading parameters out of a state blob and
 * measuring loudness.
 */
#include "RenderTestHelpers.h"

#include "DemoSignal.h"

using namespace RenderTestHelpers;

namespace
{
    // These are the values `optionsUsed` sets, in the order low, mid, high, mix. That order
    // matches `parameterIDs()`, so `processDirectly` gets the same settings as the renderer.
    const std::array<float, 4> valuesUsed { 40.0f, 60.0f, 80.0f, 90.0f };
    const juce::StringArray optionsUsed { "--low-clean", "40", "--mid-clean", "60", "--high-clean", "80", "--mix", "90" };

    struct FileCase
    {
        const char* name;       // its extension picks the format
        int numChannels;
        double sampleRate;
        int bits;
        int numSamples;
        int blockSize;          // 0 for the renderer's default
    };

    // Lets GoogleTest print a case by its file name rather than as raw bytes.
    void PrintTo (const FileCase& c, std::ostream* out)    { *out << c.name; }

    // Lengths that no block size divides, so every render ends on a short block. The renderer
    // reads and writes in chunks of 65536 samples or so; the longer files cross chunk borders
    // with block sizes that do not divide the chunk.
    const FileCase fileCases[] {
        { "stereo_float.wav", 2, 48000.0, 32, 48000 + 100, 0 },
        { "mono_16.wav",      1, 44100.0, 16, 44100 + 7, 300 },
        { "stereo_24.flac",   2, 96000.0, 24, 96000 + 1, 1000 },
        { "mono_24.aiff",     1, 22050.0, 24, 11025, 1 },
        { "stereo_16.aiff",   2, 44100.0, 16, 10000, 4096 },
        { "stereo_chunks.wav", 2, 48000.0, 32, 3 * 65536 + 5, 16 },
    };

    // Loads the blob into a fresh processor and reads back the four parameters in `parameterIDs()`
    // order. If loading fails, the test is marked failed but the processor's defaults are still
    // returned.
    std::array<float, 4> storedValues (const juce::File& stateFile)
    {
        auto processor = TestHelpers::makeProcessor();
        juce::MemoryBlock state;
        EXPECT_TRUE (stateFile.loadFileAsData (state));
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        std::array<float, 4> values {};

        for (size_t i = 0; i < values.size(); ++i)
            values[i] = TestHelpers::value (*processor, TestHelpers::parameterIDs()[i]);

        return values;
    }

    // Combines the channels' RMS levels by squaring, averaging and taking the root. For example,
    // 0.3 and 0.4 give sqrt((0.09 + 0.16) / 2) ≈ 0.354.
    float rms (const juce::AudioBuffer<float>& buffer)
    {
        auto sum = 0.0;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            sum += juce::square (static_cast<double> (buffer.getRMSLevel (ch, 0, buffer.getNumSamples())));

        return static_cast<float> (std::sqrt (sum / buffer.getNumChannels()));
    }
}

//==============================================================================
class RenderedFile : public RenderFolder,
                     public testing::WithParamInterface<FileCase>
{
};

TEST_P (RenderedFile, EqualsTheProcessorsOwnOutputSampleForSample)
{
    const auto& c = GetParam();
    const auto input = file (c.name);
    writeAudio (input, makeSignal (c.numChannels, c.sampleRate, c.numSamples), c.sampleRate, c.bits);
    // The input is read back rather than reusing the generated buffer, so the expected output
    // starts from the same quantised samples the renderer reads, such as 16-bit rounding.
    const auto source = readAudio (input);
    ASSERT_TRUE (source.has_value());

    auto arguments = optionsUsed;

    // With block size 0 the option is left out. The expected output is then made with 512, so the
    // renderer's default must process identically to that.
    if (c.blockSize > 0)
        arguments.addArray ({ "--block", juce::String (c.blockSize) });

    arguments.addArray ({ input.getFullPathName(), path ("out.wav") });
    const auto run = runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->sampleRate, c.sampleRate);
    // Without `--keep-bit-depth` the output is 32-bit float whatever the input depth was.
    EXPECT_TRUE (rendered->floatingPoint);
    EXPECT_EQ (rendered->bitsPerSample, 32);

    const auto expected = processDirectly (source->samples, c.sampleRate, c.blockSize > 0 ? c.blockSize : 512, valuesUsed);
    // `firstDifference` returns -1 when no sample differs, here at its default tolerance.
    EXPECT_EQ (firstDifference (rendered->samples, expected), -1);

    // The settings really change the sound, so the comparison above says something.
    EXPECT_NE (firstDifference (expected, source->samples, 1.0e-3f), -1);
}

// Test names allow only letters, digits and underscores, so "stereo_24.flac" becomes
// "stereo_24_flac".
INSTANTIATE_TEST_SUITE_P (Formats, RenderedFile, testing::ValuesIn (fileCases),
                          [] (const auto& testInfo) { return juce::String (testInfo.param.name).replaceCharacter ('.', '_').toStdString(); });

//==============================================================================
namespace
{
    struct BitDepthCase
    {
        const char* name;
        int bits;
    };

    void PrintTo (const BitDepthCase& c, std::ostream* out)    { *out << c.name; }
}

class KeptBitDepth : public RenderFolder,
                     public testing::WithParamInterface<BitDepthCase>
{
};

TEST_P (KeptBitDepth, WritesTheInputsDepthWithinOneStep)
{
    const auto& c = GetParam();
    const auto input = file (c.name);
    writeAudio (input, makeSignal (2, 44100.0, 5000), 44100.0, c.bits);
    const auto source = readAudio (input);
    ASSERT_TRUE (source.has_value());

    auto arguments = optionsUsed;
    arguments.addArray ({ "--keep-bit-depth", input.getFullPathName(), path ("out.wav") });
    const auto run = runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->bitsPerSample, c.bits);
    EXPECT_EQ (rendered->floatingPoint, c.bits == 32);

    // The tolerance is one least significant step. At 16 bits that is 1/32768 ≈ 3.05e-5, at 8 bits
    // 1/128, and float output must match exactly.
    const auto step = c.bits == 32 ? 0.0f : 1.0f / static_cast<float> (1 << (c.bits - 1));
    const auto expected = processDirectly (source->samples, 44100.0, 512, valuesUsed);
    EXPECT_EQ (firstDifference (rendered->samples, expected, step), -1);
}

// Each case is named after its depth, giving names such as "24_bits".
INSTANTIATE_TEST_SUITE_P (Depths, KeptBitDepth,
                          testing::Values (BitDepthCase { "in.wav", 16 }, BitDepthCase { "in.flac", 24 },
                                           BitDepthCase { "in.aiff", 8 }, BitDepthCase { "float.wav", 32 }),
                          [] (const auto& testInfo) { return std::to_string (testInfo.param.bits) + "_bits"; });

//==============================================================================
using RenderState = RenderFolder;

TEST_F (RenderState, SavedStateRoundTripsAndOptionsApplyAfterIt)
{
    const auto saved = file ("saved.state");
    // Sets all four parameters by option and saves the state that results.
    auto first = runRenderer ({ "--low-clean", "12.5", "--mid-clean", "25", "--high-clean", "37.5", "--mix", "80",
                                "--save-state", saved.getFullPathName(), "--demo", path ("first.wav") });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    EXPECT_EQ (storedValues (saved), (std::array<float, 4> { 12.5f, 25.0f, 37.5f, 80.0f }));

    // The blob is exactly what the plug-in itself saves at those settings.
    auto plugin = TestHelpers::makeProcessor();
    TestHelpers::setValue (*plugin, lowCleanID, 12.5f);
    TestHelpers::setValue (*plugin, midCleanID, 25.0f);
    TestHelpers::setValue (*plugin, highCleanID, 37.5f);
    TestHelpers::setValue (*plugin, mixID, 80.0f);
    juce::MemoryBlock savedBytes;
    ASSERT_TRUE (saved.loadFileAsData (savedBytes));
    EXPECT_EQ (savedBytes, TestHelpers::saveState (*plugin));

    // Loading the state alone must reproduce the first render byte for byte.
    auto second = runRenderer ({ "--state", saved.getFullPathName(), "--demo", path ("second.wav") });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    EXPECT_TRUE (file ("second.wav").hasIdenticalContentTo (file ("first.wav")));

    const auto changed = file ("changed.state");
    // `--mix` comes before `--state` yet still wins, and `--high-clean` after it wins too.
    // Explicit options apply after the state whatever their position, giving {12.5, 25, 0, 30}.
    auto third = runRenderer ({ "--mix", "30", "--state", saved.getFullPathName(), "--high-clean", "0",
                                "--save-state", changed.getFullPathName(), "--demo", path ("third.wav") });
    ASSERT_EQ (third.exitCode, 0) << third.output;
    EXPECT_EQ (storedValues (changed), (std::array<float, 4> { 12.5f, 25.0f, 0.0f, 30.0f }));
}

//==============================================================================
TEST (RenderDemo, IsTheSameMuddyStereoMixEveryTime)
{
    const auto demo = Render::makeDemoSignal();
    // `demoSampleRate` is a double, so this gives fractional seconds rather than a truncated
    // count.
    const auto seconds = demo.getNumSamples() / Render::demoSampleRate;

    EXPECT_EQ (Render::demoSampleRate, 48000.0);
    EXPECT_EQ (demo.getNumChannels(), 2);
    EXPECT_GE (seconds, 2.0);
    EXPECT_LE (seconds, 10.0);
    EXPECT_LE (demo.getMagnitude (0, demo.getNumSamples()), 1.0f);
    // Two separate calls must give identical buffers, so the demo is deterministic.
    EXPECT_EQ (firstDifference (demo, Render::makeDemoSignal()), -1);

    juce::AudioBuffer<float> left (1, demo.getNumSamples()), right (1, demo.getNumSamples());
    left.copyFrom (0, 0, demo, 0, 0, demo.getNumSamples());
    right.copyFrom (0, 0, demo, 1, 0, demo.getNumSamples());
    EXPECT_NE (firstDifference (left, right), -1) << "two different channels, not a mono signal twice";

    // With every Clean at 0 and Mix at 100 the bells and the trim pass the signal unchanged, so
    // a quieter result can only come from the detectors finding too much low and low-mid energy.
    const auto processed = processDirectly (demo, Render::demoSampleRate, 512, { 0.0f, 0.0f, 0.0f, 100.0f });
    // -0.25 dB is a gain of about 0.972, so the processed RMS must be at least about 2.8% lower.
    EXPECT_LT (rms (processed), rms (demo) * juce::Decibels::decibelsToGain (-0.25f));
}

TEST (RenderProgress, RisesToOneOverTheRender)
{
    // The file is deleted straight after rendering, before any assertion can stop the test, so it
    // never outlives a failure.
    const auto out = makeUniqueTemporaryFile ("sorvane-render-progress", ".wav");
    Render::Settings settings;
    settings.demo = true;
    settings.output = out;

    std::vector<double> reported;
    // The callback records every progress value in the order reported.
    const auto result = Render::render (settings, [&reported] (double p) { reported.push_back (p); });
    out.deleteFile();

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_FALSE (reported.empty());
    // The values must never fall, must start above zero and must end at exactly 1.0.
    EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    EXPECT_GT (reported.front(), 0.0);
    EXPECT_EQ (reported.back(), 1.0);
}
