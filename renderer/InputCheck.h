#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Render
{
    /** What the renderer makes of an input file's header, read by our own bounded walk. A WAV,
        RF64 or AIFF file's audio is then read from exactly the layout found here, and a FLAC
        file's through the FLAC decoder with only the stream information found here, so that
        what is checked is what is rendered: never a second reading of the header that could
        take another chunk or another count. */
    struct InputHeader
    {
        juce::String error;                 // why the file is refused, after its name; empty if it may be read
        bool recognised = false;            // a WAV, RF64, AIFF or FLAC header was found
        bool isFlac = false;
        juce::uint32 numChannels = 0;
        double sampleRate = 0.0;
        juce::uint32 bitsPerSample = 0;
        bool isFloat = false;
        juce::int64 declaredFrames = 0;     // what the header claims; 0 for FLAC that leaves it out
        juce::int64 framesInFile = 0;       // of those, the frames whose bytes the file holds (not FLAC)

        // Where the audio of a WAV, RF64 or AIFF file is, and how it is stored.
        juce::int64 dataStart = 0;
        juce::uint32 bytesPerFrame = 0;
        bool bigEndian = false;
        bool unsignedBytes = false;         // 8-bit WAV samples are stored from 0 to 255
    };

    InputHeader checkInputHeader (const juce::File& file);

    /** The audio of an input file that checkInputHeader accepted. */
    class InputAudio
    {
    public:
        virtual ~InputAudio() = default;

        /** Reads frames into the destination's first numChannels channels, as floats from -1
            to 1; false when the file no longer holds them. */
        virtual bool read (juce::AudioBuffer<float>& destination, juce::int64 startFrame, int numFrames) = 0;

        juce::int64 length = 0;     // the frames that will be read: all the file holds
        int numChannels = 0;
        double sampleRate = 0.0;
    };

    /** The audio that the header describes, or nullptr (and why) when it cannot be read. */
    std::unique_ptr<InputAudio> openInputAudio (const juce::File& file, const InputHeader& header, juce::String& error);
}
