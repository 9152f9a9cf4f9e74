#pragma once

#include "PluginProcessor.h"
#include "Parameters.h"

#include <memory>

namespace TestHelpers
{
    inline std::unique_ptr<KTSorvaneAudioProcessor> makeProcessor()
    {
        std::unique_ptr<juce::AudioProcessor> created { createPluginFilter() };
        return std::unique_ptr<KTSorvaneAudioProcessor> (dynamic_cast<KTSorvaneAudioProcessor*> (created.release()));
    }

    inline juce::RangedAudioParameter& parameter (KTSorvaneAudioProcessor& p, const juce::String& id)
    {
        return *p.valueTreeState.getParameter (id);
    }

    inline float value (KTSorvaneAudioProcessor& p, const juce::String& id)
    {
        return p.valueTreeState.getRawParameterValue (id)->load();
    }

    /** Sets a parameter the way a host does, by its unnormalised value. */
    inline void setValue (KTSorvaneAudioProcessor& p, const juce::String& id, float newValue)
    {
        auto& param = parameter (p, id);
        param.setValueNotifyingHost (param.convertTo0to1 (newValue));
    }

    inline juce::MemoryBlock saveState (KTSorvaneAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** Wraps an XML text as a saved-state blob, the way the processor writes one. */
    inline juce::MemoryBlock makeBlob (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8());
        out << xmlText;
        out.writeByte (0);
        out.flush();
        return block;
    }

    inline const std::array<juce::String, 4>& parameterIDs()
    {
        static const std::array<juce::String, 4> ids { lowCleanID, midCleanID, highCleanID, mixID };
        return ids;
    }
}
