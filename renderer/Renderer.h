#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace Render
{
    /** Called after each block with the share of the file done so far, 0 to 1. */
    using ProgressCallback = std::function<void (double)>;

    /** Asked between chunks of audio; true stops the render and writes nothing. */
    using StopCallback = std::function<bool()>;

    /** What a render has to say beyond success or failure. */
    struct Notes
    {
        juce::StringArray warnings;
        bool inputShort = false;    // the input held fewer frames than its header claims
        bool stopped = false;       // the stop callback ended the render
    };

    /** Runs the plug-in's processor over the input as the settings ask and writes the output
        (and the saved state, if asked for). Either every output is complete or none is written:
        each goes to a temporary file beside it and is renamed into place at the end. */
    juce::Result render (const Settings& settings, const ProgressCallback& progress = {},
                         const StopCallback& shouldStop = {}, Notes* notes = nullptr);

    /** How far render() has got with its outputs. */
    enum class OutputStage
    {
        none,       // nothing written (yet)
        writing,    // temporary files exist that a stop must remove
        written     // every output is complete and in place
    };

    /** Safe to call from a signal handler: outside the writing stage a signal may end the
        process at once. */
    OutputStage getOutputStage() noexcept;

    /** Sets the processor's parameters from their command-line texts, through each parameter's
        own text parsing, the way a host's typed entry does. */
    void applyParameterTexts (juce::AudioProcessor& processor, const Settings& settings);

    /** The parameter with this ID, or nullptr. */
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& parameterID);

    /** True when the data is a saved state of the plug-in: the framework's binary XML wrapper
        around a PARAMETERS element. */
    bool isSavedState (const juce::MemoryBlock& data);

    /** The formats the renderer reads: WAV, AIFF and FLAC. */
    void registerInputFormats (juce::AudioFormatManager& formats);
}
