#pragma once

#include "PluginProcessor.h"
#include "Parameters.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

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
        exits has that message dropped (under Wine, with the machine busy, one run in six lost a
        renderer's whole error). Whether the program had ended is taken here before each read,
        so the read after that drains all it ever wrote. It is asked only until it says so: on
        Linux the framework reaps the program then, and asking again reads its exit code as 0.
    */
    inline ChildRun runToEnd (const juce::StringArray& command, int timeoutMs = 60000)
    {
        ChildRun run;
        juce::ChildProcess process;

        if (! (run.started = process.start (command)))
            return run;

        juce::MemoryOutputStream output;
        char buffer[4096];
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            const auto endedBeforeReading = run.finished;
            const auto numRead = process.readProcessOutput (buffer, (int) sizeof (buffer));

            if (numRead > 0)
                output.write (buffer, (size_t) numRead);
            else if (endedBeforeReading)
                break;
            else if (juce::Time::getMillisecondCounter() > deadline)
                break;
            else
                juce::Thread::sleep (1);

            if (! run.finished)
                run.finished = ! process.isRunning();
        }

        if (! run.finished)
            process.kill();

        run.exitCode = process.getExitCode();
        run.output = output.toString();
        return run;
    }

    /** Steady low and low-mid tones, the material a Mix move is heard on: no noise, so the
        input's own largest step is small and a click stands out. */
    inline juce::AudioBuffer<float> makeTones (int numChannels, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = (double) i / sampleRate;
                buffer.setSample (ch, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t)
                                                + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 250.0 * t)));
            }

        return buffer;
    }

    /** The largest difference between neighbouring samples of any channel, from `from` on. */
    inline float largestStep (const juce::AudioBuffer<float>& buffer, int from = 1)
    {
        auto largest = 0.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = juce::jmax (1, from); i < buffer.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (buffer.getSample (ch, i) - buffer.getSample (ch, i - 1)));

        return largest;
    }

    /** A Mix jump heard on the tones with Low Clean at 100 %, in blocks of `blockSize`. */
    struct MixJump { float from, to; int blockSize; };

    inline std::string mixJumpName (const MixJump& j)
    {
        return std::to_string ((int) j.from) + "_to_" + std::to_string ((int) j.to) + "_block" + std::to_string (j.blockSize);
    }

    inline std::vector<MixJump> mixJumps()
    {
        return { { 100.0f, 0.0f, 32 }, { 0.0f, 100.0f, 32 }, { 100.0f, 0.0f, 512 }, { 0.0f, 100.0f, 512 } };
    }

    /** How much larger than the input's largest step the output's may be after a Mix jump. The
        output at Mix 0 is the input times the trim (+0.15 dB for Low Clean), and while Mix moves
        its path adds a little to the tones' own steps; a jump of the whole wet-dry difference
        within one sample would be some twenty times the bound. */
    constexpr float mixJumpStepRatio = 1.1f;
}
