/*
 * Serves the host's chunk calls in two steps per thread. getChunkSize serialises the processor
 * state into that thread's buffer and marks it valid. getChunk copies the buffer out once and
 * clears the mark, so a getChunk without a preceding getChunkSize on the same thread fails.
 * setChunk restores the state and reports the parameter values back.
 */
#include "AaxChunks.h"

AaxChunks::AaxChunks (juce::AudioProcessor& p, ParameterReport report)
    : processor (p), reportParameter (std::move (report))
{
}

std::int32_t AaxChunks::getChunkSize (std::int32_t type, std::uint32_t& size)
{
    // Any other chunk type is left untouched for the format's default handling.
    if (type != chunkType)
        return resultDefaultHandling;

    auto& buffer = buffers.get();
    buffer.data.reset();
    processor.getStateInformation (buffer.data);
    buffer.isValid = true;
    size = (std::uint32_t) buffer.data.getSize();
    return resultSuccess;
}

std::int32_t AaxChunks::getChunk (std::int32_t type, juce::MemoryBlock& destination)
{
    if (type != chunkType)
        return resultDefaultHandling;

    auto& buffer = buffers.get();

    if (! buffer.isValid)
        return resultInvalidThread;

    destination = buffer.data;
    // Spent here, so a second getChunk needs a fresh getChunkSize first.
    buffer.isValid = false;
    return resultSuccess;
}

std::int32_t AaxChunks::setChunk (std::int32_t type, const void* data, int size)
{
    if (type != chunkType)
        return resultDefaultHandling;

    processor.setStateInformation (data, size);

    // The wrapper's own bypass control is not the processor's and keeps its host value.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            reportParameter (withId->getParameterID(), parameter->getValue());

    return resultSuccess;
}
