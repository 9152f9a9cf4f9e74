/*
 * Checks the description built for the AAX host: the generated build settings, the effect's names
 * and codes, the channel configurations with the properties each carries, the plug-in ids, and the
 * host-facing parameters. Configurations come from the layouts a processor's bus rule accepts, so
 * a test processor with a wider rule shows the description tracks that rule. Plug-in ids are
 * compared with the framework's own rule through FrameworkCompat over layout pairs wider than any
 * this plug-in accepts.
 */
#include "TestHelpers.h"
#include "aax/AaxDescription.h"
#include "FrameworkCompat.h"

#include <gtest/gtest.h>

using namespace TestHelpers;
using AaxDescription::fourCharCode;
using AaxDescription::Property;
using Set = juce::AudioChannelSet;

namespace
{
    // One generated setting: a label for failure messages, the value as built, and the value
    // expected. Both values are strings, so numeric and text settings share one table.
    struct Setting
    {
        const char* name;
        juce::String actual, expected;
    };

    /** An effect whose bus rule also takes mono in and stereo out, to show that the description
        follows the processor's rule rather than a fixed list. */
    class MonoToStereoProcessor final : public juce::AudioProcessor
    {
    public:
        // Starts with stereo in and stereo out; isBusesLayoutSupported decides which other layouts
        // the description lists.
        MonoToStereoProcessor()
            : juce::AudioProcessor (BusesProperties().withInput ("In", Set::stereo(), true)
                                                     .withOutput ("Out", Set::stereo(), true)) {}

        bool isBusesLayoutSupported (const BusesLayout& l) const override
        {
            const auto in = l.getMainInputChannelSet(), out = l.getMainOutputChannelSet();
            // Accepts mono to mono, stereo to stereo and mono to stereo, and refuses every other
            // pair, such as stereo to mono. The test below expects three configurations, with mono
            // to stereo at index 1.
            return (in == out && (in == Set::mono() || in == Set::stereo()))
                || (in == Set::mono() && out == Set::stereo());
        }

        const juce::String getName() const override                 { return "MonoToStereo"; }
        void prepareToPlay (double, int) override                    {}
        void releaseResources() override                             {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override                 { return 0.0; }
        bool acceptsMidi() const override                            { return false; }
        bool producesMidi() const override                           { return false; }
        juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
        bool hasEditor() const override                              { return false; }
        int getNumPrograms() override                                { return 1; }
        int getCurrentProgram() override                             { return 0; }
        void setCurrentProgram (int) override                        {}
        const juce::String getProgramName (int) override             { return {}; }
        void changeProgramName (int, const juce::String&) override   {}
        // The state calls do nothing; only the bus rule matters to the description.
        void getStateInformation (juce::MemoryBlock&) override       {}
        void setStateInformation (const void*, int) override         {}
    };
}

TEST (AaxDescription, GeneratedPluginSettings)
{
    // Numeric settings are turned into strings of their values, so a mismatch prints both numbers
    // beside the label.
    const Setting settings[] {
        { "name",               JucePlugin_Name,                              "Sorvane" },
        { "description",        JucePlugin_Desc,                              "Sorvane" },
        { "manufacturer",       JucePlugin_Manufacturer,                      "Keltrid" },
        { "manufacturer code",  juce::String (JucePlugin_AAXManufacturerCode), juce::String (0x4B656C74) },
        { "product code",       juce::String (JucePlugin_AAXProductId),       juce::String (0x536F7276) },
        { "version",            JucePlugin_VersionString,                     "1.2.0" },
        { "version code",       juce::String (JucePlugin_VersionCode),        juce::String (0x10200) },
        { "category",           juce::String (JucePlugin_AAXCategory),        juce::String (0x2040) },
        { "effect identifier",  JUCE_STRINGIFY (JucePlugin_AAXIdentifier),    "com.Keltrid.Sorvane" },
        { "synth",              juce::String (JucePlugin_IsSynth),            "0" },
        { "MIDI input",         juce::String (JucePlugin_WantsMidiInput),     "0" },
        { "MIDI output",        juce::String (JucePlugin_ProducesMidiOutput), "0" },
        { "MIDI effect",        juce::String (JucePlugin_IsMidiEffect),       "0" },
        { "bypass disabled",    juce::String (JucePlugin_AAXDisableBypass),   "0" },
        { "multi-mono off",     juce::String (JucePlugin_AAXDisableMultiMono), "0" },
    };

    for (const auto& s : settings)
        EXPECT_EQ (s.actual, s.expected) << s.name;

    // The manufacturer and product codes in the table must equal fourCharCode of these strings, so
    // the two ways of writing each code agree.
    EXPECT_EQ (fourCharCode ("Kelt"), 0x4B656C74);
    EXPECT_EQ (fourCharCode ("Sorv"), 0x536F7276);

   #ifdef JucePlugin_AAXPageTableFile
    ADD_FAILURE() << "the plug-in has no page table";
   #endif
}

TEST (AaxDescription, Effect)
{
    // describePlugin builds the description from this plug-in's own processor.
    const auto e = AaxDescription::describePlugin();

    EXPECT_EQ (e.names, juce::StringArray { "Sorvane" });
    EXPECT_EQ (e.category, 0x2040);
    EXPECT_EQ (e.pageTableFile, "");
    EXPECT_EQ (e.identifier, "com.Keltrid.Sorvane");
    EXPECT_EQ (e.manufacturerName, "Keltrid");
    EXPECT_EQ (e.packageNames, (juce::StringArray { "Sorvane", "Sorvane" }));
    EXPECT_EQ (e.packageVersion, 0x10200);
}

TEST (AaxDescription, TwoConfigurationsMonoFirstWithTheirProperties)
{
    struct Expected
    {
        Set layout;
        std::int32_t stemFormat, nativeId, audioSuiteId;
    };

    // Mono comes before stereo. Each row gives the stem format and the native and AudioSuite ids
    // that its configuration must carry.
    const Expected expected[] {
        { Set::mono(),   0x00000001, fourCharCode ("jcbb"), fourCharCode ("jybb") },
        { Set::stereo(), 0x00010002, fourCharCode ("jccc"), fourCharCode ("jycc") },
    };

    const auto e = AaxDescription::describePlugin();
    // Exactly two configurations, so no mixed layout such as mono to stereo is listed for this
    // plug-in.
    ASSERT_EQ (e.configurations.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& c = e.configurations[i];
        const auto& x = expected[i];
        SCOPED_TRACE (x.layout.getDescription());

        EXPECT_EQ (c.input, x.layout);
        EXPECT_EQ (c.output, x.layout);
        EXPECT_FALSE (c.hasSideChain);
        EXPECT_FALSE (c.hasMidiInput);
        EXPECT_FALSE (c.hasMidiOutput);
        EXPECT_EQ (c.numMeters, 0);

        // Properties are compared as ordered (number, value) pairs, so both the set and its order
        // are fixed. The manufacturer and product codes recur from the settings test, and 51 and
        // 52 both take the layout's stem format.
        const std::vector<std::pair<int, std::int32_t>> properties {
            { 11, 0x4B656C74 }, { 12, 0x536F7276 }, { 60, 1 }, { 51, x.stemFormat }, { 52, x.stemFormat },
            { 151, 0 }, { 13, x.nativeId }, { 14, x.audioSuiteId }, { 304, 1 }, { 309, 1 }
        };

        std::vector<std::pair<int, std::int32_t>> actual;
        // Each property's enum is cast to int so the list can be compared with the plain-number
        // table.
        for (const auto& p : c.properties)
            actual.emplace_back ((int) p.property, p.value);

        EXPECT_EQ (actual, properties);
    }
}

TEST (AaxDescription, ConfigurationsFollowTheProcessorsBusRule)
{
    // describe takes a factory rather than this plug-in, so any processor's bus rule can be
    // described.
    const auto e = AaxDescription::describe ([] { return std::make_unique<MonoToStereoProcessor>(); });

    ASSERT_EQ (e.configurations.size(), 3u);
    EXPECT_EQ (e.configurations[1].input, Set::mono());
    EXPECT_EQ (e.configurations[1].output, Set::stereo());
    // The mono-to-stereo configuration gets a native id of its own, yet still carries the
    // client-GUI property like the others.
    EXPECT_EQ (e.configurations[1].get (Property::plugInIdNative), fourCharCode ("jcbc"));
    EXPECT_EQ (e.configurations[1].get (Property::usesClientGui), 1);
}

TEST (AaxDescription, PlugInIdsFollowTheFrameworksRule)
{
    const auto p = makeProcessor();
    // The pairs go beyond what this plug-in accepts, with a disabled input, surround sets and an
    // ambisonic set, so the id rule is checked apart from the bus rule.
    const std::pair<Set, Set> pairs[] {
        { Set::mono(), Set::mono() }, { Set::stereo(), Set::stereo() }, { Set::mono(), Set::stereo() },
        { Set::disabled(), Set::stereo() }, { Set::create5point1(), Set::create7point1point2() },
        { Set::ambisonic (3), Set::quadraphonic() }
    };

    for (const auto& [in, out] : pairs)
    {
        // Each pair is checked for both the native id and the AudioSuite id.
        for (const auto audioSuite : { false, true })
        {
            SCOPED_TRACE (in.getDescription() + " -> " + out.getDescription() + (audioSuite ? " AudioSuite" : ""));
            // defaultPlugInId must agree with the framework's rule for every pair and both kinds.
            EXPECT_EQ (AaxDescription::defaultPlugInId (in, out, audioSuite),
                       FrameworkCompat::aaxPluginIdFor (*p, in, out, audioSuite));
        }
    }
}

TEST (AaxDescription, HostParameters)
{
    struct Expected
    {
        const char* id;
        const char* fullName;
        const char* shortName;
        float defaultValue;
        int numSteps;
        bool continuous;
    };

    // Four continuous parameters with 2048 steps, then the master bypass as a two-step switch.
    // Short names are at most four characters.
    const Expected expected[] {
        { "lowClean",       "Low Clean",     "Low ", 0.0f, 2048, true },
        { "midClean",       "Mid Clean",     "Mid ", 0.0f, 2048, true },
        { "highClean",      "High Clean",    "High", 0.0f, 2048, true },
        { "mix",            "Mix",           "Mix",  1.0f, 2048, true },
        { "MasterBypassID", "Master Bypass", "Mast", 0.0f, 2,    false },
    };

    const auto e = AaxDescription::describePlugin();
    // Exactly five: the processor's four plus the wrapper's bypass.
    ASSERT_EQ (e.parameters.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& h = e.parameters[i];
        const auto& x = expected[i];
        SCOPED_TRACE (x.id);

        EXPECT_EQ (h.id, x.id);
        // Ids must fit in 31 characters.
        EXPECT_LE (h.id.length(), 31);
        EXPECT_EQ (h.fullName, x.fullName);
        EXPECT_EQ (h.shortName, x.shortName);
        // Defaults are normalised: mix defaults to 1.0 and the others to 0.
        EXPECT_EQ (h.defaultValue, x.defaultValue);
        EXPECT_EQ (h.numSteps, x.numSteps);
        EXPECT_EQ (h.continuous, x.continuous);
        EXPECT_FALSE (h.inverted);
        EXPECT_TRUE (h.automatable);
    }
}
