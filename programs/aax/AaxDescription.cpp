/*
 * Rebuilds the registration the framework's AAX wrapper would make. describe creates a temporary
 * processor and tries each input and output pair from the wrapper's stem-layout list against the
 * processor's bus check. Each accepted pair becomes a Configuration whose properties come from the
 * JucePlugin_ settings. It then lists the non-meter parameters, adds a master bypass when the
 * processor has none, and fills in names and package data. Plug-in IDs are four letters built from
 * positions in the framework's layout list.
 */
#include "AaxDescription.h"

#include <algorithm>

// The plug-in settings that the wrapper reads but the build leaves undefined when they are off.
#ifndef JucePlugin_AAXDisableAudioSuite
 #define JucePlugin_AAXDisableAudioSuite 0
#endif

namespace AaxDescription
{
namespace
{
    using Set = juce::AudioChannelSet;

    /** The framework's list of layouts behind the plug-in ID letters; a layout's position here
        picks its letter. */
    const std::vector<Set>& plugInIdLayouts()
    {
        // Order here is part of every plug-in ID, since defaultPlugInId uses a layout's index as
        // its letter; inserting or moving an entry changes the letters of all later layouts.
        static const std::vector<Set> layouts {
            Set::disabled(), Set::mono(), Set::stereo(), Set::createLCR(), Set::createLCRS(),
            Set::quadraphonic(), Set::create5point0(), Set::create5point1(), Set::create6point0(),
            Set::create6point1(), Set::create7point0(), Set::create7point1(), Set::create7point0SDDS(),
            Set::create7point1SDDS(), Set::create7point0point2(), Set::create7point1point2(),
            Set::ambisonic (1), Set::ambisonic (2), Set::ambisonic (3)
        };
        return layouts;
    }

    juce::AudioProcessor::BusesLayout mainBusLayout (const juce::AudioProcessor& processor,
                                                     const Set& input, const Set& output)
    {
        // Further buses, of which this plug-in has none, would be offered disabled.
        juce::AudioProcessor::BusesLayout layout;

        // Only bus 0 gets the layout being tried, so checkBusesLayoutSupported sees every further
        // bus on either side as disabled.
        for (int i = 0; i < processor.getBusCount (true); ++i)
            layout.inputBuses.add (i == 0 ? input : Set::disabled());

        for (int i = 0; i < processor.getBusCount (false); ++i)
            layout.outputBuses.add (i == 0 ? output : Set::disabled());

        return layout;
    }

    Configuration makeConfiguration (const juce::AudioProcessor& processor,
                                     const juce::AudioProcessor::BusesLayout& layout,
                                     int numMeters)
    {
        Configuration c;
        c.input = layout.getMainInputChannelSet();
        c.output = layout.getMainOutputChannelSet();
        c.hasSideChain = layout.inputBuses.size() > 1 && layout.inputBuses[1] == Set::mono();
        c.hasMidiInput = JucePlugin_WantsMidiInput || JucePlugin_IsMidiEffect;
        c.hasMidiOutput = JucePlugin_ProducesMidiOutput || JucePlugin_IsSynth || JucePlugin_IsMidiEffect;
        c.numMeters = numMeters;

        const auto inputFormat = stemFormatFor (c.input);
        const auto outputFormat = stemFormatFor (c.output);
        // A layout other than mono or stereo trips this assertion in a debug build; in a release
        // build the stem-format property then carries 0.
        jassert (inputFormat.has_value() && outputFormat.has_value());

        c.properties = {
            { Property::manufacturerId,   JucePlugin_AAXManufacturerCode },
            { Property::productId,        JucePlugin_AAXProductId },
            { Property::canBypass,        JucePlugin_AAXDisableBypass ? 0 : 1 },
            { Property::inputStemFormat,  inputFormat.value_or (0) },
            { Property::outputStemFormat, outputFormat.value_or (0) },
            { Property::usesClientGui,    processor.hasEditor() ? 0 : 1 },
            { Property::plugInIdNative,   defaultPlugInId (c.input, c.output, false) }
        };

        // Appended only when AudioSuite is enabled, so get (Property::plugInIdAudioSuite) returns
        // nothing otherwise; the macro defaults to 0 at the top of this file.
        if (! JucePlugin_AAXDisableAudioSuite)
            c.properties.push_back ({ Property::plugInIdAudioSuite, defaultPlugInId (c.input, c.output, true) });

        c.properties.push_back ({ Property::multiMonoSupport, JucePlugin_AAXDisableMultiMono ? 0 : 1 });
        c.properties.push_back ({ Property::observesTransportState, 1 });
        return c;
    }

    HostParameter makeHostParameter (const juce::AudioProcessorParameter& parameter, const juce::String& id)
    {
        HostParameter h;
        h.id = id;
        h.fullName = parameter.getName (31);
        h.shortName = parameter.getName (4);
        h.defaultValue = parameter.getDefaultValue();
        // A parameter reporting more than 2048 steps is registered with 2048; smaller counts pass
        // through unchanged.
        h.numSteps = std::min (parameter.getNumSteps(), maxParameterSteps);
        h.continuous = ! parameter.isDiscrete();
        h.inverted = parameter.isOrientationInverted();
        h.automatable = parameter.isAutomatable();
        return h;
    }

    bool isMeter (const juce::AudioProcessorParameter& parameter)
    {
        // The upper 16 bits of the category value are shifted down and compared with 2; the lower
        // 16 bits play no part. Such parameters are counted in numMeters and left out of the host
        // parameter list.
        return (((unsigned int) parameter.getCategory() & 0xffff0000u) >> 16) == 2u;
    }
}

//==============================================================================
std::optional<std::int32_t> stemFormatFor (const juce::AudioChannelSet& set)
{
    if (set == Set::mono())
        return stemFormatMono;

    if (set == Set::stereo())
        return stemFormatStereo;

    return std::nullopt;
}

const std::vector<juce::AudioChannelSet>& wrapperStemLayouts()
{
    // The wrapper of the framework in use (7.0.5) tries these eighteen; newer versions add the
    // immersive beds and higher ambisonic orders, which a mono or stereo effect rejects too.
    static const std::vector<Set> layouts {
        Set::mono(), Set::stereo(), Set::createLCR(), Set::createLCRS(), Set::quadraphonic(),
        Set::create5point0(), Set::create5point1(), Set::create6point0(), Set::create6point1(),
        Set::create7point0SDDS(), Set::create7point1SDDS(), Set::create7point0(), Set::create7point1(),
        Set::create7point0point2(), Set::create7point1point2(),
        Set::ambisonic (1), Set::ambisonic (2), Set::ambisonic (3)
    };
    return layouts;
}

std::int32_t defaultPlugInId (const juce::AudioChannelSet& input,
                              const juce::AudioChannelSet& output,
                              bool forAudioSuite)
{
    static const char* const alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

    // A set missing from the list asserts in a debug build and otherwise falls back to the letter
    // at index 0, the same one a disabled bus gets.
    const auto letterFor = [] (const Set& set)
    {
        const auto& layouts = plugInIdLayouts();
        const auto found = std::find (layouts.begin(), layouts.end(), set);
        jassert (found != layouts.end());
        return alphabet[found != layouts.end() ? std::distance (layouts.begin(), found) : 0];
    };

    // Example: mono input and stereo output sit at indices 1 and 2, so the letters are b and c,
    // giving jcbc native and jybc for AudioSuite. The trailing 0 fills the fifth element that
    // fourCharCode's array parameter requires.
    const char code[5] { alphabet[9], alphabet[forAudioSuite ? 24 : 2], letterFor (input), letterFor (output), 0 };
    return fourCharCode (code);
}

std::optional<std::int32_t> Configuration::get (Property property) const
{
    // Linear search that returns the first match; makeConfiguration sets each property only once.
    for (const auto& p : properties)
        if (p.property == property)
            return p.value;

    return std::nullopt;
}

//==============================================================================
Effect describe (const ProcessorFactory& createProcessor)
{
    const auto processor = createProcessor();
    Effect e;

    e.names = processor->getAlternateDisplayNames();
    e.names.insert (0, JucePlugin_Name);
    // Case-sensitive removal keeps the first occurrence, so the plug-in name inserted at the front
    // stays first and an alternate name equal to it is dropped.
    e.names.removeDuplicates (false);
    e.category = JucePlugin_AAXCategory;

   #ifdef JucePlugin_AAXPageTableFile
    e.pageTableFile = JucePlugin_AAXPageTableFile;
   #endif

    const auto& parameters = processor->getParameters();
    const auto numMeters = (int) std::count_if (parameters.begin(), parameters.end(),
                                                [] (auto* p) { return isMeter (*p); });

    const auto& layouts = wrapperStemLayouts();
    // A side without buses is still tried, once, with a disabled layout, because std::max makes
    // its loop run a single time. With buses on both sides, all 18 × 18 = 324 pairs are checked.
    const auto numInputs = processor->getBusCount (true) > 0 ? layouts.size() : 0;
    const auto numOutputs = processor->getBusCount (false) > 0 ? layouts.size() : 0;

    for (size_t in = 0; in < std::max (numInputs, size_t { 1 }); ++in)
    {
        for (size_t out = 0; out < std::max (numOutputs, size_t { 1 }); ++out)
        {
            const auto layout = mainBusLayout (*processor,
                                               numInputs > 0 ? layouts[in] : Set::disabled(),
                                               numOutputs > 0 ? layouts[out] : Set::disabled());

            // Accepted pairs keep the loop order, inputs outer. A processor taking only mono to
            // mono and stereo to stereo yields two configurations: mono first (in 0, out 0), then
            // stereo (in 1, out 1).
            if (processor->checkBusesLayoutSupported (layout))
                e.configurations.push_back (makeConfiguration (*processor, layout, numMeters));
        }
    }

    for (auto* parameter : parameters)
    {
        if (isMeter (*parameter))
            continue;

        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
        // A parameter without an ID is registered under its index as text, for example 3.
        e.parameters.push_back (makeHostParameter (*parameter, withId != nullptr ? withId->getParameterID()
                                                                                 : juce::String (parameter->getParameterIndex())));
    }

    if (processor->getBypassParameter() == nullptr)
    {
        // A temporary bool parameter, off by default, is built only so that makeHostParameter
        // derives its entry the same way as for real parameters; it goes last in the list.
        const juce::AudioParameterBool bypass { masterBypassId, masterBypassName, false };
        e.parameters.push_back (makeHostParameter (bypass, masterBypassId));
    }

    e.identifier = JUCE_STRINGIFY (JucePlugin_AAXIdentifier);
    e.manufacturerName = JucePlugin_Manufacturer;
    e.packageNames.add (JucePlugin_Desc);
    e.packageNames.add (JucePlugin_Name);
    e.packageVersion = JucePlugin_VersionCode;
    return e;
}

Effect describePlugin()
{
    // The raw pointer from createPluginFilter is wrapped so that the processor is destroyed when
    // describe returns.
    return describe ([] { return std::unique_ptr<juce::AudioProcessor> (createPluginFilter()); });
}
}
