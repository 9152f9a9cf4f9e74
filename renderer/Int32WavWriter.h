#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Render
{
    /** A WAV writer for 32-bit integer samples, which the framework's WAV writer always stores as
        float. Like that writer it takes the stream over, and its header has room to become RF64
        when the audio outgrows what a RIFF header can count. */
    std::unique_ptr<juce::AudioFormatWriter> createInt32WavWriter (juce::OutputStream* stream, double sampleRate, int numChannels);
}
