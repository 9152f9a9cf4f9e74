// Sorvane.clap in a CLAP host of our own (ClapHost.h), loaded by file as a DAW loads it: what the
// host is told, the audio it gets back, parameter changes in the middle of blocks, saved states
// moving between the CLAP and the VST3, and what a host may hand it that it should not.

#include "ClapHost.h"
#include "GuiConstants.h"
#include "HostedPlugin.h"
#include "TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

using namespace HostedPlugin;

namespace
{
    std::unique_ptr<ClapHost::Plugin> loadClap()
    {
        std::string error;
        auto plugin = ClapHost::load (bundlePath ("SORVANE_CLAP_BUNDLE", SORVANE_CLAP_BUNDLE).toStdString(), error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    std::unique_ptr<ClapHost::Plugin> loadActive (double rate, uint32_t maxFrames)
    {
        auto plugin = loadClap();
        if (plugin != nullptr && ! plugin->activate (rate, maxFrames))
        {
            ADD_FAILURE() << "the plug-in did not activate at " << rate << " Hz";
            return nullptr;
        }
        return plugin;
    }

    std::vector<clap_id> idsByName (const ClapHost::Plugin& plugin)
    {
        std::vector<clap_id> ids;
        for (const auto& name : parameterNames())
            ids.push_back (plugin.idOf (name.toStdString()));
        return ids;
    }

    /** Runs the buffer through the CLAP in blocks; `changesFor` gives each block's events. */
    void runClap (ClapHost::Plugin& plugin, juce::AudioBuffer<float>& buffer, int blockSize,
                  const std::function<std::vector<ClapHost::ParamChange> (int)>& changesFor = {})
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, buffer.getNumSamples() - start);
            std::vector<float*> channels { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
            const auto changes = changesFor ? changesFor (start) : std::vector<ClapHost::ParamChange> {};
            ASSERT_EQ (plugin.process (channels, (uint32_t) n, changes), CLAP_PROCESS_CONTINUE);
        }
    }

    struct Settings { float low, mid, high, mix; };

    std::vector<ClapHost::ParamChange> changesAt (const ClapHost::Plugin& plugin, uint32_t sample, const Settings& s)
    {
        const auto ids = idsByName (plugin);
        return { { sample, ids[0], s.low }, { sample, ids[1], s.mid }, { sample, ids[2], s.high }, { sample, ids[3], s.mix } };
    }

    juce::File renderer()
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("SORVANE_RENDER", {});
       #ifdef SORVANE_RENDER_PATH
        return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (SORVANE_RENDER_PATH));
       #else
        return juce::File (fromEnvironment);
       #endif
    }

    bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
    {
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    std::optional<juce::AudioBuffer<float>> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return std::nullopt;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** The index of the first sample at which two buffers differ, or -1. */
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return 0;
        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                if (std::memcmp (a.getReadPointer (ch, i), b.getReadPointer (ch, i), sizeof (float)) != 0)
                    return i;
        return -1;
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }
}

//==============================================================================
TEST (ClapPlugin, HostSeesItsIdentityParametersAndPortsAsInTheOtherFormats)
{
    const auto plugin = loadClap();
    ASSERT_NE (plugin, nullptr);

    const auto& d = *plugin->descriptor;
    EXPECT_STREQ (d.id, "com.keltrid.sorvane");
    EXPECT_STREQ (d.name, "Sorvane");
    EXPECT_STREQ (d.vendor, "Keltrid");
    EXPECT_STREQ (d.version, "1.2.0");
    std::vector<std::string> features;
    for (auto* f = d.features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "equalizer", "stereo" }));

    // The same parameters, in the same order, ranges, defaults and texts as the VST3's.
    const auto vst3 = load (Format::vst3, 48000.0, 512);
    ASSERT_NE (vst3, nullptr);
    const auto infos = plugin->parameterInfos();
    ASSERT_EQ (infos.size(), 4u);

    for (size_t i = 0; i < 4; ++i)
    {
        const auto& info = infos[i];
        EXPECT_EQ (juce::String (info.name), parameterNames()[i]);
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 100.0);
        EXPECT_EQ (info.default_value, i == 3 ? 100.0 : 0.0) << info.name;
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << info.name;
        EXPECT_EQ (plugin->value (info.id), info.default_value) << info.name;

        auto* vst3Parameter = parameterNamed (*vst3, parameterNames()[i]);
        ASSERT_NE (vst3Parameter, nullptr);
        for (const double percent : { 0.0, 0.004, 12.5, 33.333, 50.0, 99.996, 100.0 })
            EXPECT_EQ (juce::String (plugin->text (info.id, percent)), vst3Parameter->getText ((float) (percent / 100.0), 100))
                << info.name << " at " << percent;

        double parsed = -1.0;
        EXPECT_TRUE (plugin->params->text_to_value (plugin->plugin, info.id, "45.5", &parsed));
        EXPECT_NEAR (parsed, 45.5, 1.0e-4) << info.name;
    }

    // One stereo input and one stereo output, processed in place; no latency.
    for (const bool isInput : { true, false })
    {
        ASSERT_EQ (plugin->audioPorts->count (plugin->plugin, isInput), 1u);
        clap_audio_port_info port {};
        ASSERT_TRUE (plugin->audioPorts->get (plugin->plugin, 0, isInput, &port));
        EXPECT_EQ (port.channel_count, 2u);
        EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (port.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_NE (port.in_place_pair, CLAP_INVALID_ID);
    }
    ASSERT_TRUE (plugin->activate (48000.0, 512));
    ASSERT_NE (plugin->latency, nullptr);
    EXPECT_EQ (plugin->latency->get (plugin->plugin), 0u);
}

//==============================================================================
// Four settings, each rendered through the CLAP and by sorvane-render over the same file: the
// samples must be the very same.
struct ClapRenderCase { const char* name; Settings settings; double rate; int blockSize; };

class ClapRender : public testing::TestWithParam<ClapRenderCase> {};

TEST_P (ClapRender, EqualsTheRenderersOutputSampleForSample)
{
    const auto& c = GetParam();
    const auto render = renderer();
    ASSERT_TRUE (render.existsAsFile()) << "no sorvane-render at '" << render.getFullPathName()
                                        << "': set SORVANE_RENDER to the renderer to compare with";

    const auto input = makeInput (2, (int) (c.rate * 0.4), c.rate);
    juce::TemporaryFile in (".wav"), out (".wav");
    ASSERT_TRUE (writeFloatWav (in.getFile(), input, c.rate));

    const auto run = TestHelpers::runToEnd ({ render.getFullPathName(),
        "--low-clean", juce::String (c.settings.low), "--mid-clean", juce::String (c.settings.mid),
        "--high-clean", juce::String (c.settings.high), "--mix", juce::String (c.settings.mix),
        "--block", juce::String (c.blockSize), in.getFile().getFullPathName(), out.getFile().getFullPathName() });
    ASSERT_TRUE (run.started && run.finished);
    ASSERT_EQ (run.exitCode, 0u) << run.output;
    const auto rendered = readWav (out.getFile());
    ASSERT_TRUE (rendered.has_value());

    const auto plugin = loadActive (c.rate, (uint32_t) c.blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->flush (changesAt (*plugin, 0, c.settings));
    auto hosted = input;
    runClap (*plugin, hosted, c.blockSize);

    EXPECT_EQ (firstDifference (hosted, *rendered), -1);
    EXPECT_NE (firstDifference (hosted, input), -1) << "the plug-in should change the signal";
}

INSTANTIATE_TEST_SUITE_P (FourSettings, ClapRender, testing::Values (
    ClapRenderCase { "demo", { 60.0f, 45.0f, 30.0f, 80.0f }, 48000.0, 512 },
    ClapRenderCase { "full", { 100.0f, 100.0f, 100.0f, 37.5f }, 44100.0, 1 },
    ClapRenderCase { "low_mid", { 80.0f, 20.0f, 0.0f, 100.0f }, 96000.0, 333 },
    ClapRenderCase { "defaults", { 0.0f, 0.0f, 0.0f, 100.0f }, 48000.0, 64 }),
    [] (const testing::TestParamInfo<ClapRenderCase>& c) { return std::string (c.param.name); });

//==============================================================================
// A host sends automation as events inside blocks. Each change must take effect at its own
// sample: the output equals the processor's own, run with its blocks split at the changes.
TEST (ClapPlugin, ParameterChangesInsideABlockTakeEffectAtTheirSample)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto input = makeInput (2, blockSize * 8, rate);

    const auto plugin = loadActive (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    const auto ids = idsByName (*plugin);

    // Per block: the changes (block-relative sample, parameter index, percent).
    struct Change { int block; uint32_t sample; size_t parameter; double percent; };
    const std::vector<Change> changes {
        { 0, 0, 0, 70.0 }, { 0, 0, 3, 90.0 }, { 1, 100, 1, 80.0 }, { 1, 301, 2, 55.0 }, { 1, 301, 0, 10.0 },
        { 3, 511, 3, 20.0 }, { 5, 7, 1, 0.0 }, { 5, 250, 3, 100.0 }, { 6, 1, 2, 100.0 },
    };

    auto hosted = input;
    runClap (*plugin, hosted, blockSize, [&] (int start)
    {
        std::vector<ClapHost::ParamChange> events;
        for (const auto& c : changes)
            if (c.block * blockSize == start)
                events.push_back ({ c.sample, ids[c.parameter], c.percent });
        return events;
    });

    auto reference = TestHelpers::makeProcessor();
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (reference->setBusesLayout (stereo));
    reference->setRateAndBufferSizeDetails (rate, blockSize);
    reference->prepareToPlay (rate, blockSize);

    auto expected = input;
    juce::MidiBuffer midi;
    int at = 0;
    const auto processUpTo = [&] (int end)
    {
        if (end > at)
        {
            juce::AudioBuffer<float> part (expected.getArrayOfWritePointers(), 2, at, end - at);
            reference->processBlock (part, midi);
            at = end;
        }
    };
    for (int block = 0; block * blockSize < input.getNumSamples(); ++block)
    {
        for (const auto& c : changes)
        {
            if (c.block != block)
                continue;
            processUpTo (block * blockSize + (int) c.sample);
            TestHelpers::setValue (*reference, TestHelpers::parameterIDs()[c.parameter], (float) c.percent);
        }
        processUpTo ((block + 1) * blockSize);
    }

    EXPECT_EQ (firstDifference (hosted, expected), -1);

    // And the plug-in reports the values the host sent last.
    EXPECT_EQ (plugin->value (ids[0]), 10.0);
    EXPECT_EQ (plugin->value (ids[1]), 0.0);
    EXPECT_EQ (plugin->value (ids[2]), 100.0);
    EXPECT_EQ (plugin->value (ids[3]), 100.0);
}

//==============================================================================
// Host automation jumps Mix between its ends over steady tones, the event a little before a
// block's end: the output must step no more than the tones do themselves.
class ClapMixJump : public testing::TestWithParam<TestHelpers::MixJump> {};

TEST_P (ClapMixJump, DoesNotStepTheOutput)
{
    const auto& jump = GetParam();
    constexpr double rate = 48000.0;
    const auto jumpAt = 512 * 28 - 20, numSamples = (int) rate / 2;

    const auto plugin = loadActive (rate, (uint32_t) jump.blockSize);
    ASSERT_NE (plugin, nullptr);
    const auto ids = idsByName (*plugin);
    plugin->flush ({ { 0, ids[0], 100.0 }, { 0, ids[3], jump.from } });

    const auto input = TestHelpers::makeTones (2, numSamples, rate);
    auto output = input;
    runClap (*plugin, output, jump.blockSize, [&] (int start) -> std::vector<ClapHost::ParamChange>
    {
        if (jumpAt >= start && jumpAt < start + jump.blockSize)
            return { { (uint32_t) (jumpAt - start), ids[3], jump.to } };
        return {};
    });

    const auto ratio = TestHelpers::largestStep (output, jumpAt) / TestHelpers::largestStep (input);
    EXPECT_LE (ratio, TestHelpers::mixJumpStepRatio) << "the output's largest step is " << ratio << " times the input's";
}

INSTANTIATE_TEST_SUITE_P (Blocks, ClapMixJump, testing::ValuesIn (TestHelpers::mixJumps()),
                          [] (const testing::TestParamInfo<TestHelpers::MixJump>& c) { return TestHelpers::mixJumpName (c.param); });

//==============================================================================
namespace
{
    const Settings saved { 12.34f, 56.78f, 90.12f, 34.56f };

    std::vector<uint8_t> clapStateOf (const Settings& s)
    {
        const auto plugin = loadActive (48000.0, 512);
        std::vector<uint8_t> bytes;
        if (plugin == nullptr)
            return bytes;
        plugin->flush (changesAt (*plugin, 0, s));
        EXPECT_TRUE (plugin->save (bytes));
        return bytes;
    }

    void expectSettings (const ClapHost::Plugin& plugin, const Settings& s)
    {
        const auto ids = idsByName (plugin);
        const float expected[] { s.low, s.mid, s.high, s.mix };
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (plugin.value (ids[i]), expected[i], 1.0e-3) << parameterNames()[i];
    }

    /** The component state inside the framework's VST3 host's saved state. */
    juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& vst3)
    {
        juce::MemoryBlock hostState;
        vst3.getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        juce::MemoryBlock component;
        if (xml != nullptr && xml->getChildByName ("IComponent") != nullptr)
            component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
        return component;
    }
}

// A session moves from one format to the other with its settings: the CLAP saves the bytes the
// VST3 saves (which adds only the framework's own trailer), and each loads the other's.
TEST (ClapState, RoundTripsAndMovesBetweenTheClapAndTheVst3)
{
    const auto clapState = clapStateOf (saved);
    ASSERT_FALSE (clapState.empty());

    {
        const auto restored = loadActive (48000.0, 512);
        ASSERT_NE (restored, nullptr);
        ASSERT_TRUE (restored->load (clapState));
        expectSettings (*restored, saved);
        std::vector<uint8_t> again;
        ASSERT_TRUE (restored->save (again));
        EXPECT_EQ (again, clapState) << "saving what was restored gives other bytes";
    }

    // The VST3 set the same way saves the same bytes first.
    const auto vst3 = HostedPlugin::loadPrepared (Format::vst3, 48000.0, 512);
    ASSERT_NE (vst3, nullptr);
    const float values[] { saved.low, saved.mid, saved.high, saved.mix };
    for (size_t i = 0; i < 4; ++i)
        setValue (*vst3, parameterNames()[i], values[i]);
    const auto vst3State = componentStateOf (*vst3);
    ASSERT_GE (vst3State.getSize(), clapState.size());
    EXPECT_EQ (std::memcmp (vst3State.getData(), clapState.data(), clapState.size()), 0);

    // CLAP → VST3.
    const auto intoVst3 = HostedPlugin::loadPrepared (Format::vst3, 48000.0, 512);
    ASSERT_NE (intoVst3, nullptr);
    const auto wrapped = vst3HostState ({ clapState.data(), clapState.size() });
    intoVst3->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (parameterNamed (*intoVst3, parameterNames()[i])->getValue() * 100.0f, values[i], 1.0e-3f) << parameterNames()[i];

    // A restore tells the host to read the values again; neither it nor the host's own changes
    // come back to the host as changes of the plug-in's.
    const auto echoes = loadActive (48000.0, 512);
    ASSERT_NE (echoes, nullptr);
    echoes->flush (changesAt (*echoes, 0, { 5.0f, 6.0f, 7.0f, 8.0f }));
    ASSERT_TRUE (echoes->load (clapState));
    echoes->flush ({});
    EXPECT_EQ (echoes->valueRescans, 1);
    EXPECT_TRUE (echoes->sent.empty()) << echoes->sent.size() << " events sent back";

    // VST3 → CLAP, trailer and all.
    const auto intoClap = loadActive (48000.0, 512);
    ASSERT_NE (intoClap, nullptr);
    const auto* vst3Bytes = static_cast<const uint8_t*> (vst3State.getData());
    ASSERT_TRUE (intoClap->load ({ vst3Bytes, vst3Bytes + vst3State.getSize() }));
    expectSettings (*intoClap, saved);
}

// What a host may hand over as a saved state: any bytes, in reads of any size, or a stream that
// fails. A good state loads whatever the reads' size; nothing else changes the settings, and the
// plug-in plays on and saves what it had.
TEST (ClapState, HostileStatesAndStreamsLeaveTheSettings)
{
    const auto good = clapStateOf (saved);
    ASSERT_FALSE (good.empty());

    juce::Random random (7);
    std::vector<uint8_t> noise (4096);
    for (auto& b : noise)
        b = (uint8_t) random.nextInt (256);

    auto truncated = good;
    truncated.resize (good.size() / 2);
    auto flipped = good;
    for (size_t i = 8; i < flipped.size(); i += 5)
        flipped[i] ^= 0x5a;
    std::vector<uint8_t> huge (32 * 1024 * 1024, 'A');
    std::copy (good.begin(), good.end(), huge.begin());

    struct Row { const char* name; std::vector<uint8_t> bytes; size_t chunk; int64_t failAfter; bool loads; };
    const Row rows[] {
        { "good state read a byte at a time", good, 1, -1, true },
        { "good state, stream fails at byte 10", good, 4096, 10, false },
        { "good state, stream fails at once", good, 4096, 0, false },
        { "empty", {}, 4096, -1, false },
        { "noise", noise, 4096, -1, false },
        { "truncated", truncated, 7, -1, false },
        { "bytes flipped", flipped, 4096, -1, false },
        // Far more than a state holds is refused before it is read whole.
        { "good state followed by 32 MiB", huge, 65536, -1, false },
    };

    const Settings other { 1.0f, 2.0f, 3.0f, 4.0f };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto plugin = loadActive (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->flush (changesAt (*plugin, 0, other));
        std::vector<uint8_t> before;
        ASSERT_TRUE (plugin->save (before));

        plugin->load (row.bytes, row.chunk, row.failAfter);
        expectSettings (*plugin, row.loads ? saved : other);

        auto block = makeInput (2, 512, 48000.0);
        runClap (*plugin, block, 512);
        EXPECT_TRUE (allFinite (block));
        std::vector<uint8_t> after;
        ASSERT_TRUE (plugin->save (after));
        if (! row.loads)
        {
            EXPECT_EQ (after, before);
        }
    }
}

// A PARAM element without a value cannot be read, so it changes nothing: the state loads and
// the parameter keeps the value it had, as when the element is missing altogether.
TEST (ClapState, AParameterWithoutAValueKeepsItsValue)
{
    const Settings other { 12.0f, 34.0f, 56.0f, 78.0f };

    for (const auto& [name, componentState] : valuelessStates())
    {
        SCOPED_TRACE (name);
        const auto plugin = loadActive (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->flush (changesAt (*plugin, 0, other));

        const auto* bytes = static_cast<const uint8_t*> (componentState.getData());
        EXPECT_TRUE (plugin->load ({ bytes, bytes + componentState.getSize() }));
        expectSettings (*plugin, other);
    }
}

// A value that is not a number changes nothing; values beyond the range, infinities among them,
// are held to its ends before they reach the filters, as in the VST3.
TEST (ClapPlugin, ParameterValuesThatAreNotNumbersChangeNothing)
{
    const auto plugin = loadActive (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto ids = idsByName (*plugin);

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row { double sent; double held; };
    const Row rows[] { { nan, -1.0 }, { -nan, -1.0 }, { inf, 100.0 }, { -inf, 0.0 }, { 1.0e9, 100.0 }, { -5.0, 0.0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.sent);
        plugin->flush (changesAt (*plugin, 0, saved));

        for (const auto id : ids)
        {
            auto block = makeInput (2, 512, 48000.0);
            std::vector<float*> channels { block.getWritePointer (0), block.getWritePointer (1) };
            ASSERT_EQ (plugin->process (channels, 512, { { 100, id, row.sent } }), CLAP_PROCESS_CONTINUE);
            EXPECT_TRUE (allFinite (block));
        }

        if (row.held < 0.0)
        {
            expectSettings (*plugin, saved);
        }
        else
        {
            for (const auto id : ids)
                EXPECT_EQ (plugin->value (id), row.held);
        }
    }

    plugin->flush ({ { 0, ids[0], nan } });
    std::vector<uint8_t> state;
    ASSERT_TRUE (plugin->save (state));
    const std::string text (state.begin(), state.end());
    EXPECT_EQ (text.find ("nan"), std::string::npos);
    EXPECT_EQ (text.find ("inf"), std::string::npos);
}

//==============================================================================
#if JUCE_LINUX
// The window opens in the host's window, at its fixed size, while audio runs on another thread,
// and closes again, twice.
TEST (ClapPlugin, WindowOpensInTheHostsWindowWhileAudioRuns)
{
    const auto plugin = loadActive (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->gui, nullptr);
    EXPECT_TRUE (plugin->gui->is_api_supported (plugin->plugin, CLAP_WINDOW_API_X11, false));

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 500, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    std::atomic<bool> running { true }, finite { true };
    std::thread audio ([&]
    {
        ClapHost::Plugin::audioThread = true;
        while (running)
        {
            auto block = makeInput (2, 512, 48000.0);
            std::vector<float*> channels { block.getWritePointer (0), block.getWritePointer (1) };
            plugin->process (channels, 512);
            finite = finite && allFinite (block);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (plugin->gui->create (plugin->plugin, CLAP_WINDOW_API_X11, false));
        uint32_t width = 0, height = 0;
        EXPECT_TRUE (plugin->gui->get_size (plugin->plugin, &width, &height));
        EXPECT_EQ (width, 700u);
        EXPECT_EQ (height, 400u);
        EXPECT_FALSE (plugin->gui->can_resize (plugin->plugin));

        clap_window window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        EXPECT_TRUE (plugin->gui->set_parent (plugin->plugin, &window));
        EXPECT_TRUE (plugin->gui->show (plugin->plugin));
        plugin->pumpEvents (400);

        // The plug-in's window is now a child of the host's.
        ::Window root = 0, parentOfParent = 0, * children = nullptr;
        unsigned int count = 0;
        XQueryTree (display, parent, &root, &parentOfParent, &children, &count);
        EXPECT_EQ (count, 1u);
        if (children != nullptr)
            XFree (children);

        // The bridge closes the window on destroy; it does not hide one.
        plugin->gui->destroy (plugin->plugin);
        plugin->pumpEvents (100);
    }

    running = false;
    audio.join();
    EXPECT_TRUE (finite);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
#endif

//==============================================================================
// What a host may get wrong in a process call: fewer channels than the ports declare, missing
// buffers, a longer block than it announced, events out of order, beyond the block, for no
// parameter, or cut short. The plug-in plays on, writes only what it was given, and changes
// only what a well-formed event names.
TEST (ClapPlugin, MalformedProcessCallsLeaveItRunning)
{
    constexpr uint32_t maxFrames = 256;
    const auto plugin = loadActive (48000.0, maxFrames);
    ASSERT_NE (plugin, nullptr);
    const auto ids = idsByName (*plugin);

    const auto event = [] (uint32_t time, clap_id id, double value, uint32_t size = sizeof (clap_event_param_value))
    {
        return ClapHost::paramValueEvent (time, id, value, size);
    };

    struct Row
    {
        const char* name;
        uint32_t inputChannels, outputChannels, frames;
        bool nullOutput, nullInputChannel;
        std::vector<clap_event_param_value> events;
        std::array<double, 4> expected;   // the values afterwards; -1 for "as before"
    };

    const Row rows[] {
        { "one output channel", 2, 1, 256, false, false, {}, { -1, -1, -1, -1 } },
        { "no input", 0, 2, 256, false, false, {}, { -1, -1, -1, -1 } },
        { "no output buffers", 2, 2, 256, true, false, { event (3, ids[0], 40.0) }, { 40, -1, -1, -1 } },
        { "a missing input channel", 2, 2, 256, false, true, {}, { -1, -1, -1, -1 } },
        { "three times the announced block", 2, 2, 3 * maxFrames, false, false, { event (700, ids[1], 30.0) }, { -1, 30, -1, -1 } },
        { "events out of order and beyond the block", 2, 2, 256,  false, false,
          { event (200, ids[2], 20.0), event (10, ids[3], 10.0), event (100000, ids[0], 90.0) }, { 90, -1, 20, 10 } },
        { "an unknown parameter and a short event", 2, 2, 256, false, false,
          { event (5, 12345, 50.0), event (6, ids[1], 77.0, 8) }, { -1, -1, -1, -1 } },
        { "no frames", 2, 2, 0, false, false, { event (0, ids[3], 55.0) }, { -1, -1, -1, 55 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        plugin->flush (changesAt (*plugin, 0, saved));

        auto input = makeInput (2, (int) row.frames + 1, 48000.0);
        juce::AudioBuffer<float> output (2, (int) row.frames + 1);
        output.clear();
        std::vector<float*> ins { input.getWritePointer (0), row.nullInputChannel ? nullptr : input.getWritePointer (1) };
        std::vector<float*> outs { output.getWritePointer (0), output.getWritePointer (1) };

        std::vector<const clap_event_header*> headers;
        for (const auto& e : row.events)
            headers.push_back (&e.header);
        clap_input_events events { &headers,
            [] (const clap_input_events* l) { return (uint32_t) static_cast<std::vector<const clap_event_header*>*> (l->ctx)->size(); },
            [] (const clap_input_events* l, uint32_t i) { return (*static_cast<std::vector<const clap_event_header*>*> (l->ctx))[i]; } };
        clap_output_events out { nullptr, [] (const clap_output_events*, const clap_event_header*) { return true; } };

        clap_audio_buffer inBuffer {}, outBuffer {};
        inBuffer.data32 = ins.data();
        inBuffer.channel_count = row.inputChannels;
        outBuffer.data32 = row.nullOutput ? nullptr : outs.data();
        outBuffer.channel_count = row.outputChannels;

        clap_process process {};
        process.frames_count = row.frames;
        process.audio_inputs = &inBuffer;
        process.audio_inputs_count = row.inputChannels > 0 ? 1 : 0;
        process.audio_outputs = &outBuffer;
        process.audio_outputs_count = 1;
        process.in_events = &events;
        process.out_events = &out;

        {
            const ClapHost::Plugin::AudioThread onAudioThread;
            EXPECT_EQ (plugin->plugin->process (plugin->plugin, &process), CLAP_PROCESS_CONTINUE);
        }

        EXPECT_TRUE (allFinite (output));
        // Nothing is written past the block, nor into a channel the host did not hand over.
        EXPECT_EQ (output.getSample (0, (int) row.frames), 0.0f);
        if (row.outputChannels < 2 || row.nullOutput)
        {
            EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f);
        }
        else if (row.frames > 0)
        {
            EXPECT_GT (output.getMagnitude (1, 0, (int) row.frames), 0.0f);
        }

        const float before[] { saved.low, saved.mid, saved.high, saved.mix };
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (plugin->value (ids[i]), row.expected[i] < 0 ? before[i] : row.expected[i], 1.0e-3) << parameterNames()[i];

        auto block = makeInput (2, 256, 48000.0);
        runClap (*plugin, block, 256);
        EXPECT_TRUE (allFinite (block));
    }
}

#if JUCE_LINUX
// A knob turned in the window reaches the host as a gesture: its start, the values, its end, so
// that a host records the move as automation, and the value the host reads is the last one sent.
TEST (ClapPlugin, AKnobTurnedInTheWindowReachesTheHostAsAGesture)
{
    const auto plugin = loadActive (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto low = idsByName (*plugin)[0];

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 700, 400, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    ASSERT_TRUE (plugin->gui->create (plugin->plugin, CLAP_WINDOW_API_X11, false));
    clap_window window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE (plugin->gui->set_parent (plugin->plugin, &window));
    plugin->pumpEvents (500);

    // Low Clean's knob, dragged upwards from its centre; the host window sits at the screen's origin.
    const auto xdotool = [] (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        ASSERT_TRUE (process.start (command));
        process.waitForProcessToFinish (10000);
    };
    const auto centre = GuiConstants::pairLayouts[0].knob.getCentre();
    xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y) });
    plugin->pumpEvents (200);
    xdotool ({ "mousedown", "1" });
    for (int step = 1; step <= 6; ++step)
    {
        xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y - 10 * step) });
        plugin->pumpEvents (50);
    }
    xdotool ({ "mouseup", "1" });
    plugin->pumpEvents (300);

    plugin->flush ({});
    plugin->gui->destroy (plugin->plugin);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);

    ASSERT_GE (plugin->sent.size(), 3u) << "the knob's move did not reach the host";
    EXPECT_EQ (plugin->sent.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (plugin->sent.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    double last = -1.0;
    for (const auto& e : plugin->sent)
    {
        EXPECT_EQ (e.id, low);
        if (e.type == CLAP_EVENT_PARAM_VALUE)
            last = e.value;
    }
    EXPECT_GT (last, 0.0);
    EXPECT_EQ (plugin->value (low), last);
}
#endif
