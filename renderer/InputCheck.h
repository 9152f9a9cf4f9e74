#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Render
{
    /** What the renderer makes of an input file's header, read by our own bounded walk before
        the framework's reader sees the file: the readers trust the header's numbers, and a
        hostile header makes them divide by zero, decode garbage or read far past the file. */
    struct InputHeader
    {
        juce::String error;                 // why the file is refused, after its name; empty if it may be read
        bool recognised = false;            // a WAV, RF64, AIFF or FLAC header was found
        bool isFlac = false;
        juce::uint32 numChannels = 0;
        juce::int64 declaredFrames = 0;     // what the header claims; 0 for FLAC that leaves it out
        juce::int64 framesInFile = 0;       // of those, the frames whose bytes the file holds (not FLAC)
    };

    InputHeader checkInputHeader (const juce::File& file);

    /** A FLAC reader whose length is what really decodes: the count in the stream's header is
        hidden from the framework's reader, which then counts the frames itself. */
    std::unique_ptr<juce::AudioFormatReader> openFlacWithDecodedLength (const juce::File& file);
}
