// Throws arbitrary bytes at the renderer's input reading, as a file: the header check, then the
// audio it describes. For every file the check accepts, the audio must open with the channels
// and rate the check reported, hold exactly the frames it reported (WAV, RF64, AIFF) or no more
// than the bytes can encode (FLAC), and every one of those frames must read.

#include "InputCheck.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    juce::File* input = nullptr;

    [[noreturn]] void fail (const char* what, juce::int64 expected, juce::int64 found)
    {
        std::fprintf (stderr, "render input fuzzer: %s (expected %lld, found %lld)\n", what, (long long) expected, (long long) found);
        std::abort();
    }

    // A FLAC frame of 65535 samples in a constant subframe takes a few bytes: no file encodes
    // more frames than this per byte.
    constexpr juce::int64 maxFlacFramesPerByte = 65536 / 4;
    // Enough to show that reading works all through without decoding hours of audio.
    constexpr juce::int64 maxFramesRead = 1 << 20;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static auto* juceContext = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceContext);
    input = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("sorvane-render-input-fuzz-" + juce::String (getpid())));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! input->replaceWithData (data, size) && size > 0)
        fail ("the input could not be written", (juce::int64) size, 0);

    const auto header = Render::checkInputHeader (*input);

    // The renderer refuses these before opening the audio.
    if (! header.recognised || header.error.isNotEmpty() || header.numChannels > 2)
        return 0;

    juce::String error;
    auto audio = Render::openInputAudio (*input, header, error);

    if (audio == nullptr)
        return 0;

    if (audio->numChannels != (int) header.numChannels)
        fail ("channels differ from the header's", header.numChannels, audio->numChannels);

    if ((juce::int64) audio->sampleRate != (juce::int64) header.sampleRate)
        fail ("rate differs from the header's", (juce::int64) header.sampleRate, (juce::int64) audio->sampleRate);

    const auto fileSize = (juce::int64) size;

    if (header.isFlac)
    {
        if (audio->length > fileSize * maxFlacFramesPerByte)
            fail ("more FLAC frames than the bytes can encode", fileSize * maxFlacFramesPerByte, audio->length);
    }
    else
    {
        if (audio->length != header.framesInFile)
            fail ("length differs from the header's frames in the file", header.framesInFile, audio->length);

        if (audio->length > 0 && header.dataStart + audio->length * header.bytesPerFrame > fileSize)
            fail ("the frames reach past the end of the file", fileSize, header.dataStart + audio->length * header.bytesPerFrame);

        if (header.declaredFrames < audio->length)
            fail ("more frames than the header declares", header.declaredFrames, audio->length);
    }

    constexpr int chunk = 4096;
    juce::AudioBuffer<float> buffer (audio->numChannels, chunk);
    const auto end = juce::jmin (audio->length, maxFramesRead);

    for (juce::int64 position = 0; position < end; position += chunk)
    {
        const auto count = (int) juce::jmin ((juce::int64) chunk, end - position);

        if (! audio->read (buffer, position, count))
            fail ("a frame the audio holds could not be read", position, -1);

        // Integer samples come out within -1 to 1; float ones may be anything, as they are stored.
        if (! header.isFloat)
            for (int ch = 0; ch < audio->numChannels; ++ch)
                if (const auto range = buffer.findMinMax (ch, 0, count); range.getStart() < -1.0f || range.getEnd() > 1.0f)
                    fail ("an integer sample beyond full scale", position, -1);
    }

    return 0;
}
