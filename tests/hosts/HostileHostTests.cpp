// What a host may hand the plug-in before Sorvane's own code sees it: saved states of any bytes,
// parameter values that are not numbers, rates no audio runs at, samples far beyond full scale.
// Each goes in through the built bundles, as a DAW hands it over; the host process must survive,
// the settings stay as they were, and the output stays finite.

#include "HostedPlugin.h"

#include <cmath>
#include <limits>
#include <regex>
#include <string>

using namespace HostedPlugin;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    std::unique_ptr<juce::AudioPluginInstance> loadPrepared (Format f)    { return HostedPlugin::loadPrepared (f, rate, blockSize); }

    juce::AudioBuffer<float> loudBlock()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.6f * std::sin (juce::MathConstants<float>::twoPi * 60.0f * (float) i / (float) rate)
                                         + 0.3f * std::sin (juce::MathConstants<float>::twoPi * 250.0f * (float) i / (float) rate));

        return buffer;
    }

    /** Runs a block and says whether every output sample is finite. */
    bool playsFinite (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;

        return true;
    }

    bool playsFinite (juce::AudioProcessor& p)
    {
        auto buffer = loudBlock();
        return playsFinite (p, buffer);
    }

    float percent (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        auto* p = parameterNamed (instance, name);
        return p != nullptr ? p->getValue() * 100.0f : -1.0f;
    }

    juce::MemoryBlock bytes (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock all;

        for (const auto& part : parts)
            all.append (part.getData(), part.getSize());

        return all;
    }

    juce::MemoryBlock int64Of (juce::uint64 v)
    {
        v = juce::ByteOrder::swapIfBigEndian (v);
        return { &v, sizeof (v) };
    }

    const juce::MemoryBlock marker { "JUCEPrivateData", 15 };

    /** The wrapper's private section: a zero word, the section, its size, the marker. */
    juce::MemoryBlock privateSection (const juce::MemoryBlock& section)
    {
        return bytes ({ int64Of (0), section, int64Of (section.getSize()), marker });
    }

    juce::MemoryBlock nestedTrees (int depth)
    {
        // Each level: type "n", no properties, one child.
        juce::MemoryOutputStream out;

        for (int i = 0; i < depth; ++i)
        {
            out.writeString ("n");
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
        }

        return out.getMemoryBlock();
    }
}

// A session or preset can carry any bytes as the VST3 component's state; the first, a good state,
// shows that the path reaches the plug-in. A private-data size larger than the state crashed the
// host; XML nested 26,000 deep used to take it down too.
TEST (HostileState, ThroughTheVst3FormatItLeavesTheSettingsAndTheHostRunning)
{
    const auto blob = [] (const std::string& xml) { return TestHelpers::makeBlob (juce::String (xml)); };

    const auto nested = [] (int depth)
    {
        std::string chain;

        for (int i = 0; i < depth; ++i)
            chain += "<n>";

        for (int i = 0; i < depth; ++i)
            chain += "</n>";

        return "<PARAMETERS><PARAM id=\"lowClean\" value=\"55\">" + chain + "</PARAM></PARAMETERS>";
    };

    juce::MemoryOutputStream manyChildren;
    manyChildren.writeString ("JUCEPrivateData");
    manyChildren.writeCompressedInt (0);
    manyChildren.writeCompressedInt (0x7fffffff);

    const auto goodState = blob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"12\"/></PARAMETERS>");
    const auto changing = blob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/></PARAMETERS>");

    // What Low Clean reads afterwards: 12 where nothing could be restored; 55 where the plug-in's
    // own state is intact before a private section whose size cannot be, which the plug-in then
    // gets whole (and reads up to its own length).
    struct Case { const char* name; juce::MemoryBlock componentState; float lowClean; };
    const Case cases[] {
        { "a good state",                               goodState, 12.0f },
        { "nested 26,000 deep",                         blob (nested (26000)), 12.0f },
        { "larger than a state",                        blob ("<PARAMETERS pad=\"" + std::string (70000, 'x') + "\"><PARAM id=\"lowClean\" value=\"55\"/></PARAMETERS>"), 12.0f },
        { "a document type",                            blob ("<!DOCTYPE PARAMETERS [<!ENTITY e \"55\">]><PARAMETERS><PARAM id=\"lowClean\" value=\"&e;\"/></PARAMETERS>"), 12.0f },
        { "a private size beyond the state (23 bytes)", bytes ({ int64Of (4096), marker }), 12.0f },
        { "only the marker",                            marker, 12.0f },
        { "a private tree of 2^31 children",            bytes ({ blob ("<PARAMETERS/>"), privateSection (manyChildren.getMemoryBlock()) }), 12.0f },
        { "a private tree nested through 1 MB",         bytes ({ blob ("<PARAMETERS/>"), privateSection (nestedTrees (200000)) }), 12.0f },
        { "a private size of 2^64 - 1",                 bytes ({ changing, int64Of (~(juce::uint64) 0), marker }), 55.0f },
        { "a private size one past the state",          bytes ({ changing, int64Of (changing.getSize() + 9), marker }), 55.0f },
    };

    const auto instance = loadPrepared (Format::vst3);
    ASSERT_NE (instance, nullptr);

    for (const auto& c : cases)
    {
        const auto good = vst3HostState (goodState);
        instance->setStateInformation (good.getData(), (int) good.getSize());
        const auto state = vst3HostState (c.componentState);
        instance->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (playsFinite (*instance)) << c.name;
        EXPECT_NEAR (percent (*instance, lowCleanName), c.lowClean, 1.0e-3f) << c.name;
    }
}

// A PARAM element without a value cannot be read, so it changes nothing: the parameter keeps the
// value it had, as when the element is missing altogether.
TEST (HostileState, ThroughTheVst3AParameterWithoutAValueKeepsItsValue)
{
    const auto instance = loadPrepared (Format::vst3);
    ASSERT_NE (instance, nullptr);
    const std::array<float, 4> settings { 12.0f, 34.0f, 56.0f, 78.0f };

    for (const auto& [name, componentState] : valuelessStates())
    {
        for (size_t i = 0; i < 4; ++i)
            setValue (*instance, parameterNames()[i], settings[i]);

        const auto state = vst3HostState (componentState);
        instance->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (playsFinite (*instance)) << name;

        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (percent (*instance, parameterNames()[i]), settings[i], 1.0e-3f) << name << ": " << parameterNames()[i];
    }
}

// An LV2 host keeps the state as a base64 string property; one whose size is negative or huge
// threw std::bad_alloc out of the plug-in, and jalv and Ardour died loading it.
TEST (HostileState, ThroughTheLv2FormatItLeavesTheSettingsAndTheHostRunning)
{
   #if JUCE_PLUGINHOST_LV2
    const auto instance = loadPrepared (Format::lv2);
    ASSERT_NE (instance, nullptr);
    setValue (*instance, lowCleanName, 12.0f);
    ASSERT_TRUE (playsFinite (*instance));

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    const auto savedText = saved.toString().toStdString();
    const std::regex base64String { "\"[0-9]+\\.[A-Za-z0-9+.]*\"" };
    ASSERT_TRUE (std::regex_search (savedText, base64String)) << "no base64 state in\n" << savedText;

    for (const auto* hostile : { "-1.AAAA", "-4294967296.AAAA", "99999999999999999999.AAAA", "4000000000.AAAA",
                                 "1000.AAAA", ".", "12", "8.VC2!XXXX" })
    {
        const auto text = std::regex_replace (savedText, base64String, "\"" + std::string (hostile) + "\"");
        instance->setStateInformation (text.data(), (int) text.size());
        EXPECT_TRUE (playsFinite (*instance)) << hostile;
        EXPECT_NEAR (percent (*instance, lowCleanName), 12.0f, 1.0e-3f) << hostile;
    }
   #else
    GTEST_SKIP() << "this build hosts no LV2";
   #endif
}

//==============================================================================
class HostileValues : public testing::TestWithParam<Format> {};

// A parameter value that is not a number changes nothing; the saved state never says "nan".
TEST_P (HostileValues, ParameterValuesThatAreNotNumbersChangeNothing)
{
    const auto instance = loadPrepared (GetParam());
    ASSERT_NE (instance, nullptr);

    for (const auto& name : parameterNames())
        setValue (*instance, name, 37.5f);

    ASSERT_TRUE (playsFinite (*instance));

    for (const auto& name : parameterNames())
    {
        parameterNamed (*instance, name)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        EXPECT_TRUE (playsFinite (*instance)) << name;
        EXPECT_TRUE (playsFinite (*instance)) << name;
    }

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto restored = loadPrepared (GetParam());
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (playsFinite (*restored));

    for (const auto& name : parameterNames())
        EXPECT_NEAR (percent (*restored, name), 37.5f, 1.0e-3f) << name;
}

// Rates no host runs audio at: the plug-in passes the audio through, finite; prepared again
// at a real rate it processes as before.
TEST_P (HostileValues, RatesOutsideAudioPassTheAudioThrough)
{
    for (auto badRate : { 0.0, std::numeric_limits<double>::quiet_NaN(), 1.4e6, 50.0e6 })
    {
        const auto instance = loadPrepared (GetParam());
        ASSERT_NE (instance, nullptr);
        setValue (*instance, lowCleanName, 100.0f);
        ASSERT_TRUE (playsFinite (*instance));

        instance->releaseResources();
        instance->setRateAndBufferSizeDetails (badRate, blockSize);
        instance->prepareToPlay (badRate, blockSize);

        auto buffer = loudBlock();
        EXPECT_TRUE (playsFinite (*instance, buffer)) << badRate;

        if (GetParam() == Format::vst3)
        {
            const auto dry = loudBlock();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), dry.getSample (ch, i)) << badRate;
        }

        instance->releaseResources();
        instance->setRateAndBufferSizeDetails (rate, blockSize);
        instance->prepareToPlay (rate, blockSize);
        const auto fresh = loadPrepared (GetParam());
        ASSERT_NE (fresh, nullptr);
        setValue (*fresh, lowCleanName, 100.0f);

        auto again = loudBlock();
        auto expected = loudBlock();
        ASSERT_TRUE (playsFinite (*instance, again)) << badRate;
        ASSERT_TRUE (playsFinite (*fresh, expected));

        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (again.getSample (0, i), expected.getSample (0, i), 1.0e-6f) << badRate << " at " << i;
    }
}

// One sample far beyond full scale: that block stays finite, and the next sounds normal.
TEST_P (HostileValues, HugeSamplesLeaveTheOutputFinite)
{
    for (auto huge : { 3.0e38f, -1.0e30f, std::numeric_limits<float>::infinity() })
    {
        const auto instance = loadPrepared (GetParam());
        const auto fresh = loadPrepared (GetParam());
        ASSERT_NE (instance, nullptr);
        ASSERT_NE (fresh, nullptr);

        auto buffer = loudBlock();
        buffer.setSample (0, 100, huge);
        EXPECT_TRUE (playsFinite (*instance, buffer)) << huge;

        // A channel starts afresh after a fault: it sounds like a new instance.
        auto next = loudBlock();
        auto expected = loudBlock();
        ASSERT_TRUE (playsFinite (*instance, next));
        ASSERT_TRUE (playsFinite (*fresh, expected));

        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (next.getSample (0, i), expected.getSample (0, i), 1.0e-6f) << huge << " at " << i;
    }
}

static std::string hostileFormatName (const testing::TestParamInfo<Format>& param)    { return nameOf (param.param); }

INSTANTIATE_TEST_SUITE_P (Formats, HostileValues, testing::ValuesIn (builtFormats()), hostileFormatName);
