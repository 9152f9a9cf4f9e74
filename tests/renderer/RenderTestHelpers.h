#pragma once

#include "Renderer.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <unistd.h>

namespace RenderTestHelpers
{
    /** A file name in the temporary directory that no other test process picks: CTest runs tests
        in parallel, and a name that is merely free can be taken by two processes at once. */
    inline juce::File makeUniqueTemporaryFile (const juce::String& name, const juce::String& suffix)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile (name + "-" + juce::String (static_cast<int> (getpid())), suffix);
    }

    /** A fresh folder per test, removed afterwards. */
    class RenderFolder : public testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = makeUniqueTemporaryFile ("sorvane-render-test", {});
            ASSERT_TRUE (folder.createDirectory().wasOk());
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        juce::File file (const juce::String& name) const    { return folder.getChildFile (name); }
        juce::String path (const juce::String& name) const  { return file (name).getFullPathName(); }

        /** Every file and folder below the test folder, hidden ones included. */
        juce::StringArray listing() const
        {
            juce::StringArray names;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
                names.add (entry.getFile().getRelativePathFrom (folder));

            names.sort (false);
            return names;
        }

        juce::File folder;
    };

    //==============================================================================
    /** Tones at the three band centres over a little noise: loud enough that every detector
        reduces the gain, quiet enough that integer formats never clip. */
    inline juce::AudioBuffer<float> makeSignal (int numChannels, double sampleRate, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (1234);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = i / sampleRate;
                const auto tones = 0.4 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t)
                                 + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 250.0 * t + ch)
                                 + 0.15 * std::sin (juce::MathConstants<double>::twoPi * 500.0 * t);
                buffer.setSample (ch, i, static_cast<float> (tones) + 0.05f * (random.nextFloat() - 0.5f));
            }
        }

        return buffer;
    }

    inline std::unique_ptr<juce::AudioFormat> makeFormat (const juce::String& extension)
    {
        if (extension == "aiff")    return std::make_unique<juce::AiffAudioFormat>();
        if (extension == "flac")    return std::make_unique<juce::FlacAudioFormat>();
        return std::make_unique<juce::WavAudioFormat>();
    }

    /** Writes the buffer in the format that the file's extension names. */
    inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
    {
        auto format = makeFormat (file.getFileExtension().substring (1));
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                                  static_cast<unsigned int> (buffer.getNumChannels()),
                                                                                  bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool floatingPoint = false;
    };

    inline std::optional<Audio> readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        Render::registerInputFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return std::nullopt;

        Audio audio;
        audio.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (audio.samples.getArrayOfWritePointers(), audio.samples.getNumChannels(), 0, audio.samples.getNumSamples());
        audio.sampleRate = reader->sampleRate;
        audio.bitsPerSample = static_cast<int> (reader->bitsPerSample);
        audio.floatingPoint = reader->usesFloatingPointData;
        return audio;
    }

    /** What the plug-in's processor makes of the input: the layout, rate and blocks a host
        would give it, parameters set the way a host sets them. */
    inline juce::AudioBuffer<float> processDirectly (juce::AudioBuffer<float> audio, double sampleRate, int blockSize,
                                                     std::array<float, 4> parameterValues)
    {
        auto processor = TestHelpers::makeProcessor();
        const auto set = juce::AudioChannelSet::canonicalChannelSet (audio.getNumChannels());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (processor->setBusesLayout (layout));

        for (size_t i = 0; i < parameterValues.size(); ++i)
            TestHelpers::setValue (*processor, TestHelpers::parameterIDs()[i], parameterValues[i]);

        processor->prepareToPlay (sampleRate, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
            processor->processBlock (block, midi);
        }

        return audio;
    }

    /** Index of the first sample that differs, or -1 when the buffers hold the same samples. */
    inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance = 0.0f)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return 0;

        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                if (! (std::abs (a.getSample (ch, i) - b.getSample (ch, i)) <= tolerance))
                    return i;

        return -1;
    }

    //==============================================================================
    struct Run
    {
        int exitCode = -1;
        juce::String output;    // stdout and stderr together
    };

    /** Runs the real sorvane-render with these arguments. */
    inline Run runRenderer (const juce::StringArray& arguments)
    {
        juce::StringArray command { SORVANE_RENDER_PATH };
        command.addArray (arguments);

        const auto child = TestHelpers::runToEnd (command);
        Run run;

        if (! child.started)
            return run;

        // A Windows console program ends its lines with CR LF; the messages are the same.
        run.output = child.output.replace ("\r\n", "\n");
        run.exitCode = static_cast<int> (child.exitCode);
        return run;
    }
}
