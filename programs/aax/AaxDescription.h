#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

//==============================================================================
/** What the framework's AAX wrapper declares to a host for this plug-in, worked out from the
    plug-in's generated settings (the JucePlugin_ macros of the shared code) and from a processor,
    the way the wrapper does it. Without the AAX SDK the wrapper cannot be built here; this lets
    the tests check the registration that a Mac build would make. Numeric values of the AAX format
    are defined here from its documented tables; nothing of the SDK is included.
*/
namespace AaxDescription
{
    /** A four-character code as a 32-bit value, first character in the most significant byte. */
    constexpr std::int32_t fourCharCode (const char (&code)[5]) noexcept
    {
        return (std::int32_t) (((std::uint32_t) (unsigned char) code[0] << 24)
                             | ((std::uint32_t) (unsigned char) code[1] << 16)
                             | ((std::uint32_t) (unsigned char) code[2] << 8)
                             |  (std::uint32_t) (unsigned char) code[3]);
    }

    /** The property numbers that the wrapper sets on each configuration. It sets further ones
        (always process, no default settings chunks, no save and restore) only for settings that
        this plug-in leaves off. */
    enum class Property : std::int32_t
    {
        manufacturerId          = 11,
        productId               = 12,
        plugInIdNative          = 13,
        plugInIdAudioSuite      = 14,
        inputStemFormat         = 51,
        outputStemFormat        = 52,
        canBypass               = 60,
        usesClientGui           = 151,
        multiMonoSupport        = 304,
        observesTransportState  = 309
    };

    struct PropertyValue
    {
        Property property;
        std::int32_t value;
    };

    /** Stem formats as the format numbers them: the format's index in the upper 16 bits, its
        channel count in the lower 16. Only the two this plug-in can declare are needed. */
    constexpr std::int32_t stemFormatMono   = 0x00000001;
    constexpr std::int32_t stemFormatStereo = 0x00010002;

    /** The stem format of a channel set, or nothing for a set this plug-in never declares. */
    std::optional<std::int32_t> stemFormatFor (const juce::AudioChannelSet&);

    /** The channel layouts of the wrapper's stem-format list, in the order it tries them. */
    const std::vector<juce::AudioChannelSet>& wrapperStemLayouts();

    /** The framework's default plug-in ID for a pair of main-bus layouts: 'j', then 'c' (native)
        or 'y' (AudioSuite), then a letter each for the input and output layout's position in the
        framework's list of layouts (a for none, b for mono, c for stereo, ...). */
    std::int32_t defaultPlugInId (const juce::AudioChannelSet& input,
                                  const juce::AudioChannelSet& output,
                                  bool forAudioSuite);

    //==============================================================================
    struct Configuration
    {
        juce::AudioChannelSet input, output;
        std::vector<PropertyValue> properties;
        bool hasSideChain = false;
        bool hasMidiInput = false;
        bool hasMidiOutput = false;
        int numMeters = 0;

        /** The value of a property, or nothing if the configuration does not set it. */
        std::optional<std::int32_t> get (Property) const;
    };

    struct HostParameter
    {
        juce::String id, fullName, shortName;
        float defaultValue = 0.0f;
        int numSteps = 0;
        bool continuous = true;
        bool inverted = false;
        bool automatable = true;
    };

    struct Effect
    {
        juce::StringArray names;
        std::int32_t category = 0;
        juce::String pageTableFile;
        juce::String identifier;
        juce::String manufacturerName;
        juce::StringArray packageNames;
        std::int32_t packageVersion = 0;
        std::vector<Configuration> configurations;
        std::vector<HostParameter> parameters;
    };

    /** The bypass control that the wrapper adds when a processor has no bypass parameter. */
    constexpr const char* masterBypassId = "MasterBypassID";
    constexpr const char* masterBypassName = "Master Bypass";

    /** The wrapper caps a parameter's steps here, for control surfaces that cannot take more. */
    constexpr int maxParameterSteps = 2048;

    using ProcessorFactory = std::function<std::unique_ptr<juce::AudioProcessor>()>;

    /** Describes the plug-in as the wrapper registers it: creates a temporary processor from the
        factory, tries every pair of stem layouts against its bus rule and reads its parameters. */
    Effect describe (const ProcessorFactory& createProcessor);

    /** The same, with the plug-in's own factory. */
    Effect describePlugin();
}
