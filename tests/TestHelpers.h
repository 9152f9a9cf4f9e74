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

    //==============================================================================
    struct ChildRun
    {
        bool started = false;
        bool finished = false;
        juce::uint32 exitCode = 0;
        juce::String output;    // standard output and error together
    };

    /** Runs a program to its end: everything it wrote, and its exit code.

        The framework's reader gives up as soon as it sees the pipe empty and then the program
        ended, on Windows; a program that writes its last message between those two looks and
        exits has that message dropped (under Wine one run in a few lost a renderer's whole
        error). Whether the program had ended is taken here before each read, so the read after
        that drains all it ever wrote.
    */
    inline ChildRun runToEnd (const juce::StringArray& command, int timeoutMs = 60000)
    {
        ChildRun run;
        juce::ChildProcess process;

        if (! (run.started = process.start (command)))
            return run;

        juce::MemoryOutputStream output;
        char buffer[4096];

        for (;;)
        {
            const auto ended = ! process.isRunning();
            const auto numRead = process.readProcessOutput (buffer, (int) sizeof (buffer));

            if (numRead > 0)
                output.write (buffer, (size_t) numRead);
            else if (ended)
                break;
            else
                juce::Thread::sleep (1);
        }

        run.finished = process.waitForProcessToFinish (timeoutMs);
        run.exitCode = process.getExitCode();
        run.output = output.toString();
        return run;
    }
}
