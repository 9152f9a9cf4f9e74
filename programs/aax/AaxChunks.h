#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>

//==============================================================================
/** How the framework's AAX wrapper stores the plug-in's state in a host's data chunk: the host
    first asks for the chunk's size, which saves the state into a buffer kept for the calling
    thread, then for its data, which copies and spends that buffer. A restore hands the bytes to
    the processor and reports every parameter back to the host, whose own copy of the values
    would otherwise stay at what it had before the restore.
*/
class AaxChunks final
{
public:
    /** The plug-in's own chunk type, the characters juce. */
    static constexpr std::int32_t chunkType = 0x6A756365;

    static constexpr std::int32_t resultSuccess = 0;
    /** A data query on a thread whose saved buffer is missing or already spent. */
    static constexpr std::int32_t resultInvalidThread = 20700;
    /** Not an error: the chunk is not the plug-in's, so the format's default handling takes it. */
    static constexpr std::int32_t resultDefaultHandling = -1;

    /** Called for each parameter after a restore, with its ID and normalised value. */
    using ParameterReport = std::function<void (const juce::String& id, float normalisedValue)>;

    AaxChunks (juce::AudioProcessor&, ParameterReport);

    std::int32_t getChunkSize (std::int32_t type, std::uint32_t& size);
    std::int32_t getChunk (std::int32_t type, juce::MemoryBlock& destination);
    std::int32_t setChunk (std::int32_t type, const void* data, int size);

private:
    struct ThreadBuffer
    {
        juce::MemoryBlock data;
        bool isValid = false;
    };

    juce::AudioProcessor& processor;
    ParameterReport reportParameter;
    juce::ThreadLocalValue<ThreadBuffer> buffers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AaxChunks)
};
