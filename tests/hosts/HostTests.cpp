#include "HostedPlugin.h"
#include "TestHelpers.h"
#include "FrameworkCompat.h"
#include "EditorOwner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

using namespace HostedPlugin;


namespace
{
    class HostTest : public testing::TestWithParam<Format>
    {
    protected:
        Format format() const    { return GetParam(); }
    };

    std::string formatName (const testing::TestParamInfo<Format>& info)    { return nameOf (info.param); }

    /** Runs the buffer through a processor block by block, calling the hook before each block. */
    void run (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize,
              const std::function<void (int)>& beforeBlock)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            beforeBlock (start);
            const auto n = std::min (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            p.processBlock (block, midi);
        }
    }

    bool prepare (juce::AudioProcessor& p, int numChannels, double sampleRate, int blockSize)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);

        if (! p.setBusesLayout (layout))
            return false;

        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
        return true;
    }

    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! FrameworkCompat::dispatchNextMessage())
                juce::Thread::sleep (5);
    }
}

//==============================================================================
TEST_P (HostTest, HostSeesTheFourParametersWithTheirTexts)
{
    const auto instance = load (format(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Sorvane");
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_EQ (instance->checkBusesLayoutSupported (mono), format() == Format::vst3);

    // Besides the four, the host may show one bypass control of its own.
    juce::Array<juce::AudioProcessorParameter*> four;
    for (auto* p : instance->getParameters())
        if (p != instance->getBypassParameter())
            four.add (p);

    EXPECT_LE (instance->getParameters().size(), 5);
    ASSERT_EQ (four.size(), 4);

    // A VST3 host keeps the plug-in's order; an LV2 host lists the properties in its own.
    juce::StringArray seen, expected;
    for (size_t i = 0; i < 4; ++i)
    {
        seen.add (four[(int) i]->getName (100));
        expected.add (parameterNames()[i]);
    }
    if (format() == Format::lv2)
    {
        seen.sort (false);
        expected.sort (false);
    }
    EXPECT_EQ (seen.joinIntoString (","), expected.joinIntoString (","));

    // The framework's LV2 host (7.0.5) does not read a property's lv2:default, though the
    // bundle declares it; a VST3 host gets the defaults from the plug-in.
    if (format() == Format::vst3)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (four[i]->getDefaultValue(), i == 3 ? 1.0f : 0.0f) << seen[i];
    }

    // VST3 hosts ask the plug-in for its texts; LV2 has no such call, so its hosts write the
    // value in the range that the bundle declares.
    struct TextCase { float normalised; const char* vst3Text; const char* lv2Text; };
    const TextCase cases[] {
        { 0.0f,    "0",      "0" },
        { 0.125f,  "12.50",  "12.5" },
        { 0.5f,    "50.00",  "50" },
        { 1.0f,    "100.00", "100" },
    };

    for (const auto& name : parameterNames())
    {
        auto* p = parameterNamed (*instance, name);
        ASSERT_NE (p, nullptr);

        for (const auto& c : cases)
            EXPECT_EQ (p->getText (c.normalised, 100), juce::String (format() == Format::vst3 ? c.vst3Text : c.lv2Text))
                << name << " at " << c.normalised;

        EXPECT_NEAR (p->getValueForText ("45.5"), 0.455f, 1.0e-6f) << name;
    }
}

namespace
{
    const std::array<float, 4> stateValues { 12.34f, 56.78f, 90.12f, 34.56f };

    // An LV2 host sends parameter changes, and hears of restored ones, while audio runs.
    void playBlock (juce::AudioProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    /** A fresh instance, prepared and playing, with the state given restored into it. */
    std::unique_ptr<juce::AudioPluginInstance> restoreIntoFreshInstance (Format f, const juce::MemoryBlock& state)
    {
        auto restored = load (f, 48000.0, 512);

        if (restored == nullptr || ! prepare (*restored, 2, 48000.0, 512))
        {
            ADD_FAILURE() << nameOf (f) << ": no instance to restore into";
            return nullptr;
        }

        restored->setStateInformation (state.getData(), (int) state.getSize());
        playBlock (*restored);
        return restored;
    }

    /** The state a fresh instance saves once the host has set the values above. */
    std::optional<juce::MemoryBlock> saveStateValues (Format f)
    {
        const auto saved = load (f, 48000.0, 512);

        if (saved == nullptr || ! prepare (*saved, 2, 48000.0, 512))
            return std::nullopt;

        for (size_t i = 0; i < stateValues.size(); ++i)
            setValue (*saved, parameterNames()[i], stateValues[i]);

        playBlock (*saved);

        juce::MemoryBlock state;
        saved->getStateInformation (state);
        return state;
    }

    void expectStateValues (juce::AudioPluginInstance& instance)
    {
        for (size_t i = 0; i < stateValues.size(); ++i)
        {
            auto* p = parameterNamed (instance, parameterNames()[i]);
            ASSERT_NE (p, nullptr);
            EXPECT_NEAR (p->getValue() * 100.0f, stateValues[i], 1.0e-3f) << parameterNames()[i];
        }
    }
}

TEST_P (HostTest, StateSavedThroughTheFormatRestoresIntoAFreshInstance)
{
    const auto state = saveStateValues (format());
    ASSERT_TRUE (state.has_value());

   #ifdef SORVANE_HOST_STATE_DIR
    // Kept for the Windows build's host test, which must save the very same bytes.
    if (format() == Format::vst3)
    {
        const auto stateFile = juce::File (SORVANE_HOST_STATE_DIR).getChildFile ("VST3.bin");
        ASSERT_TRUE (stateFile.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (stateFile.replaceWithData (state->getData(), state->getSize()));
    }
   #endif

    const auto restored = restoreIntoFreshInstance (format(), *state);
    ASSERT_NE (restored, nullptr);
    expectStateValues (*restored);
}

#ifdef SORVANE_LINUX_HOST_STATE
// A session saved on Linux opens on Windows, and Windows saves the same bytes for the same
// settings, so sessions move between the two either way.
TEST (HostStateAcrossPlatforms, SavesTheLinuxBuildsBytesAndRestoresThem)
{
    juce::MemoryBlock linuxState;
    ASSERT_TRUE (juce::File (SORVANE_LINUX_HOST_STATE).loadFileAsData (linuxState))
        << "no state saved by the Linux build's host test at " << SORVANE_LINUX_HOST_STATE
        << ": run the Linux host tests first (scripts/run-tests.sh does)";
    ASSERT_GT (linuxState.getSize(), 0u);

    const auto restored = restoreIntoFreshInstance (Format::vst3, linuxState);
    ASSERT_NE (restored, nullptr);
    expectStateValues (*restored);

    const auto state = saveStateValues (Format::vst3);
    ASSERT_TRUE (state.has_value());
    EXPECT_TRUE (*state == linuxState) << "the saved state (" << state->getSize() << " bytes) differs from the Linux build's ("
                                       << linuxState.getSize() << " bytes)";
}
#endif

//==============================================================================
struct AudioCase
{
    Format format;
    int numChannels;
    double sampleRate;
    int blockSize;
};

class HostAudioTest : public testing::TestWithParam<AudioCase> {};

static std::string audioCaseName (const testing::TestParamInfo<AudioCase>& info)
{
    const auto& c = info.param;
    return std::string (nameOf (c.format)) + (c.numChannels == 1 ? "_mono_" : "_stereo_")
         + std::to_string ((int) c.sampleRate) + "Hz_block" + std::to_string (c.blockSize);
}

// The host automates every parameter while the audio runs; the output must be the processor's
// own for the same input and the same changes at the same blocks.
TEST_P (HostAudioTest, OutputEqualsTheProcessorsOwnUnderAutomation)
{
    const auto& c = GetParam();
    const auto numSamples = (int) (c.sampleRate * 0.15);

    const auto hosted = load (c.format, c.sampleRate, c.blockSize);
    ASSERT_NE (hosted, nullptr);

    ASSERT_TRUE (prepare (*hosted, c.numChannels, c.sampleRate, c.blockSize));

    auto reference = TestHelpers::makeProcessor();
    ASSERT_TRUE (prepare (*reference, c.numChannels, c.sampleRate, c.blockSize));

    struct Change { double atSeconds; size_t parameter; float percent; };
    const Change changes[] {
        { 0.0,  0, 40.0f }, { 0.0,  1, 25.0f }, { 0.0,  2, 60.0f }, { 0.0, 3, 80.0f },
        { 0.05, 0, 90.0f }, { 0.05, 3, 50.0f }, { 0.1,  1, 70.0f }, { 0.1, 2, 10.0f },
    };

    const auto automate = [&] (juce::AudioProcessor& p, bool isHosted)
    {
        return [&p, isHosted, &changes, &c, blockStart = -1] (int start) mutable
        {
            for (const auto& change : changes)
            {
                const auto at = (int) (change.atSeconds * c.sampleRate);
                if (at > blockStart && at <= start)
                {
                    if (isHosted)
                        setValue (static_cast<juce::AudioPluginInstance&> (p), parameterNames()[change.parameter], change.percent);
                    else
                        TestHelpers::setValue (static_cast<KTSorvaneAudioProcessor&> (p), TestHelpers::parameterIDs()[change.parameter], change.percent);
                }
            }
            blockStart = start;
        };
    };

    const auto input = makeInput (c.numChannels, numSamples, c.sampleRate);
    auto hostedOut = input;
    auto referenceOut = input;
    run (*hosted, hostedOut, c.blockSize, automate (*hosted, true));
    run (*reference, referenceOut, c.blockSize, automate (*reference, false));

    auto maxDifference = 0.0f, maxChange = 0.0f;
    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            maxDifference = std::max (maxDifference, std::abs (hostedOut.getSample (ch, i) - referenceOut.getSample (ch, i)));
            maxChange = std::max (maxChange, std::abs (referenceOut.getSample (ch, i) - input.getSample (ch, i)));
        }
    }

    EXPECT_GT (maxChange, 0.05f) << "the settings should audibly change the signal";
    EXPECT_LE (maxDifference, 1.0e-6f);
}

static std::vector<AudioCase> audioCases()
{
    const std::vector<std::pair<double, int>> ratesAndBlocks {
        { 44100.0, 1 }, { 44100.0, 512 }, { 48000.0, 64 }, { 96000.0, 1 }, { 96000.0, 333 }
    };

    std::vector<AudioCase> cases;

    // LV2 ports are fixed: the bundle declares the stereo layout only (checked with the
    // parameters), so an LV2 host runs it in stereo.
    for (const auto& [rate, block] : ratesAndBlocks)
    {
        for (auto f : builtFormats())
        {
            if (f == Format::vst3)
                cases.push_back ({ f, 1, rate, block });

            cases.push_back ({ f, 2, rate, block });
        }
    }

    return cases;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostAudioTest, testing::ValuesIn (audioCases()), audioCaseName);

// Host automation jumps Mix between its ends over steady tones: the output must step no more
// than the tones do themselves.
class HostMixJump : public testing::TestWithParam<std::tuple<Format, TestHelpers::MixJump>> {};

TEST_P (HostMixJump, DoesNotStepTheOutput)
{
    const auto& [f, jump] = GetParam();
    constexpr double rate = 48000.0;
    const auto jumpAt = 512 * 28, numSamples = (int) rate / 2;

    const auto hosted = load (f, rate, jump.blockSize);
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (prepare (*hosted, 2, rate, jump.blockSize));
    setValue (*hosted, lowCleanName, 100.0f);
    setValue (*hosted, mixName, jump.from);

    const auto input = TestHelpers::makeTones (2, numSamples, rate);
    auto output = input;
    run (*hosted, output, jump.blockSize, [&, to = jump.to] (int start)
    {
        if (start == jumpAt)
            setValue (*hosted, mixName, to);
    });

    const auto ratio = TestHelpers::largestStep (output, jumpAt) / TestHelpers::largestStep (input);
    EXPECT_LE (ratio, TestHelpers::mixJumpStepRatio) << "the output's largest step is " << ratio << " times the input's";
}

INSTANTIATE_TEST_SUITE_P (Formats, HostMixJump, testing::Combine (testing::ValuesIn (builtFormats()), testing::ValuesIn (TestHelpers::mixJumps())),
                          [] (const testing::TestParamInfo<std::tuple<Format, TestHelpers::MixJump>>& c)
                          {
                              return std::string (nameOf (std::get<0> (c.param))) + "_" + TestHelpers::mixJumpName (std::get<1> (c.param));
                          });

//==============================================================================
TEST_P (HostTest, EditorOpensAndClosesWhileAudioRuns)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    const auto instance = load (format(), rate, block);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (prepare (*instance, 2, rate, block));
    ASSERT_TRUE (instance->hasEditor());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        auto buffer = makeInput (2, block, rate);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int cycle = 0; cycle < 2; ++cycle)
    {
        const auto blocksBefore = blocks.load();
        auto editor = openEditor (*instance);
        ASSERT_NE (editor, nullptr);

        // Put on the desktop as a plain window: a window manager's title-bar hints would need
        // a window manager, which the virtual display has not got.
        editor->setVisible (true);
        editor->addToDesktop (0);

        setValue (*instance, mixName, 30.0f + 20.0f * (float) cycle); // automation while open
        pumpMessages (400);

        EXPECT_TRUE (editor->isOnDesktop());
        EXPECT_EQ (editor->getWidth(), 700);
        EXPECT_EQ (editor->getHeight(), 400);

        // Deleting the host's editor detaches the plug-in's view before its window goes.
        editor.reset();
        pumpMessages (100);
        EXPECT_GT (blocks.load(), blocksBefore) << "audio must keep running while the editor is open";
    }

    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}

INSTANTIATE_TEST_SUITE_P (Formats, HostTest, testing::ValuesIn (builtFormats()), formatName);
