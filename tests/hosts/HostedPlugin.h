#pragma once

#include "TestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

//==============================================================================
/** Loads the built plug-in bundles through the framework's own hosting code, by file, the way
    a DAW does. The build passes the bundles' paths in; SORVANE_VST3_BUNDLE and SORVANE_LV2_BUNDLE
    in the environment name copies elsewhere (another system, where the build folder is not). */
namespace HostedPlugin
{
    enum class Format { vst3, lv2 };

    /** The bundle's path: the environment's if it names one, otherwise the build's. */
    inline juce::String bundlePath (const char* variable, const char* built)
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (variable, {});
        return fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (built);
    }

    inline const char* nameOf (Format f)    { return f == Format::vst3 ? "VST3" : "LV2"; }

    /** The formats this build hosts: the Windows build makes and loads only the VST3. */
    inline std::vector<Format> builtFormats()
    {
       #if JUCE_PLUGINHOST_LV2
        return { Format::vst3, Format::lv2 };
       #else
        return { Format::vst3 };
       #endif
    }

    inline juce::AudioPluginFormat& pluginFormat (Format f)
    {
        static juce::VST3PluginFormat vst3;
       #if JUCE_PLUGINHOST_LV2
        static juce::LV2PluginFormat lv2;
        if (f == Format::lv2)
            return lv2;
       #endif
        juce::ignoreUnused (f);
        return vst3;
    }

    inline std::unique_ptr<juce::AudioPluginInstance> load (Format f, double sampleRate, int blockSize)
    {
        auto& format = pluginFormat (f);
        juce::OwnedArray<juce::PluginDescription> types;

        if (f == Format::vst3)
        {
            format.findAllTypesForFile (types, bundlePath ("SORVANE_VST3_BUNDLE", SORVANE_VST3_BUNDLE));
        }
       #if JUCE_PLUGINHOST_LV2
        else
        {
            // An LV2 host scans folders of bundles, then picks the plug-in by its URI.
            const juce::File bundle { bundlePath ("SORVANE_LV2_BUNDLE", SORVANE_LV2_BUNDLE) };
            format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                          false, false);
            format.findAllTypesForFile (types, SORVANE_LV2_URI);
        }
       #endif

        if (types.size() != 1)
        {
            ADD_FAILURE() << nameOf (f) << ": expected one plug-in in the bundle, found " << types.size();
            return nullptr;
        }

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << nameOf (f) << ": " << error;
        return instance;
    }

    /** An instance loaded, laid out in stereo and prepared, as a host starts playing one; or null. */
    inline std::unique_ptr<juce::AudioPluginInstance> loadPrepared (Format f, double sampleRate, int blockSize)
    {
        auto instance = load (f, sampleRate, blockSize);

        if (instance == nullptr)
            return nullptr;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());

        if (! instance->setBusesLayout (layout))
            return nullptr;

        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    }

    /** The parameter that the host shows under this name, or null. */
    inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;

        return nullptr;
    }

    /** The host's version of TestHelpers::setValue: a normalised value through the parameter. */
    inline void setValue (juce::AudioPluginInstance& instance, const juce::String& name, float percent)
    {
        auto* p = parameterNamed (instance, name);
        ASSERT_NE (p, nullptr) << name.toStdString();
        p->setValueNotifyingHost (percent / 100.0f);
    }

    /** A test signal with energy in all three bands, loud enough to make the detectors duck. */
    inline juce::AudioBuffer<float> makeInput (int numChannels, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (1234);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = (double) i / sampleRate;
                buffer.setSample (ch, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t)
                                                + 0.2 * std::sin (juce::MathConstants<double>::twoPi * (250.0 + 3.0 * ch) * t)
                                                + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 500.0 * t))
                                             + 0.1f * (random.nextFloat() - 0.5f));
            }
        }

        return buffer;
    }

    /** States whose PARAM elements carry no value: each parameter alone, then all four. */
    inline std::vector<std::pair<juce::String, juce::MemoryBlock>> valuelessStates()
    {
        std::vector<std::pair<juce::String, juce::MemoryBlock>> states;
        juce::String all;

        for (const auto& id : TestHelpers::parameterIDs())
        {
            const auto element = "<PARAM id=\"" + id + "\"/>";
            states.push_back ({ id, TestHelpers::makeBlob ("<PARAMETERS>" + element + "</PARAMETERS>") });
            all << element;
        }

        states.push_back ({ "all four", TestHelpers::makeBlob ("<PARAMETERS>" + all + "</PARAMETERS>") });
        return states;
    }

    /** A component state as the framework's VST3 host stores it: the bytes wrapped in its XML. */
    inline juce::MemoryBlock vst3HostState (const juce::MemoryBlock& componentState)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (state, wrapped);
        return wrapped;
    }

    inline const std::array<juce::String, 4>& parameterNames()
    {
        static const std::array<juce::String, 4> names { lowCleanName, midCleanName, highCleanName, mixName };
        return names;
    }
}
