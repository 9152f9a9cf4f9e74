/*
 * Checks the chunk rules a host drives through AaxChunks. A size query saves the processor's state
 * for the calling thread, and the data query that follows hands that saved copy over once. A
 * restore sets the processor and reports each parameter to the host callback, and any other chunk
 * type is left to the default handling. ChunkHost pairs a fresh processor with a map of what the
 * callback reported, so each test can compare the host's values against the processor's.
 */
#include "TestHelpers.h"
#include "aax/AaxChunks.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace TestHelpers;

namespace
{
    /** A processor behind the chunk rules, and the host's copy of the parameter values. */
    struct ChunkHost
    {
        std::unique_ptr<KTSorvaneAudioProcessor> processor = makeProcessor();
        std::map<juce::String, float> hostValues;
        // The callback stores each reported value under its parameter id, so a repeated report
        // overwrites the earlier one and the map's size counts distinct parameters.
        AaxChunks chunks { *processor, [this] (const juce::String& id, float v) { hostValues[id] = v; } };

        // Saves as a host does, size query first and then data query, and expects the size
        // reported to match the bytes handed over.
        juce::MemoryBlock save()
        {
            std::uint32_t size = 0;
            // Must come before getChunk: the tests show a data query fails on a thread that made
            // no size query first.
            EXPECT_EQ (chunks.getChunkSize (AaxChunks::chunkType, size), AaxChunks::resultSuccess);

            juce::MemoryBlock chunk;
            EXPECT_EQ (chunks.getChunk (AaxChunks::chunkType, chunk), AaxChunks::resultSuccess);
            EXPECT_EQ (chunk.getSize(), size);
            return chunk;
        }
    };
}

TEST (AaxChunks, ChunkTypeIsJuce)
{
    EXPECT_EQ (AaxChunks::chunkType, 0x6A756365);
}

TEST (AaxChunks, DataQueryCopiesTheStateSavedBySizeQueryOnce)
{
    ChunkHost host;
    setValue (*host.processor, midCleanID, 42.0f);

    // The bytes from the size-then-data pair must equal a direct save of the same processor state.
    EXPECT_EQ (host.save(), saveState (*host.processor));

    juce::MemoryBlock again;
    // A second data query with no new size query fails and leaves the block empty, so each size
    // query allows one data query.
    EXPECT_EQ (host.chunks.getChunk (AaxChunks::chunkType, again), AaxChunks::resultInvalidThread);
    EXPECT_EQ (again.getSize(), 0u);
}

TEST (AaxChunks, DataQueryFailsOnAThreadThatMadeNoSizeQuery)
{
    ChunkHost host;
    std::uint32_t size = 0;
    ASSERT_EQ (host.chunks.getChunkSize (AaxChunks::chunkType, size), AaxChunks::resultSuccess);

    std::int32_t otherThreadResult = 0;
    // This thread made no size query, so its data query must fail.
    std::thread other ([&] { juce::MemoryBlock chunk; otherThreadResult = host.chunks.getChunk (AaxChunks::chunkType, chunk); });
    other.join();
    EXPECT_EQ (otherThreadResult, AaxChunks::resultInvalidThread);

    // The other thread's failure spent nothing of this thread's buffer.
    juce::MemoryBlock chunk;
    // The main thread's saved copy is still waiting, so its data query succeeds and matches the
    // size reported earlier.
    EXPECT_EQ (host.chunks.getChunk (AaxChunks::chunkType, chunk), AaxChunks::resultSuccess);
    EXPECT_EQ (chunk.getSize(), size);
}

TEST (AaxChunks, RestoreSetsTheProcessorAndReportsEveryParameterToTheHost)
{
    ChunkHost saved;
    const std::array<float, 4> values { 12.5f, 33.33f, 70.0f, 55.0f };
    // Sets the first four parameter ids in order, in the processor's own units.
    for (size_t i = 0; i < values.size(); ++i)
        setValue (*saved.processor, parameterIDs()[i], values[i]);

    const auto chunk = saved.save();

    ChunkHost restored;
    ASSERT_EQ (restored.chunks.setChunk (AaxChunks::chunkType, chunk.getData(), (int) chunk.getSize()),
               AaxChunks::resultSuccess);

    // Exactly four parameters are reported to the host.
    EXPECT_EQ (restored.hostValues.size(), 4u); // the wrapper's bypass keeps its own host value
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& id = parameterIDs()[i];
        EXPECT_FLOAT_EQ (value (*restored.processor, id), values[i]) << id;
        // The host hears each value divided by 100: 12.5 becomes 0.125 and 33.33 becomes 0.3333.
        EXPECT_FLOAT_EQ (restored.hostValues[id], values[i] / 100.0f) << id;
    }

    // Saving the restored processor must give back the same bytes, so the round trip loses
    // nothing.
    EXPECT_EQ (restored.save(), chunk);
}

TEST (AaxChunks, OtherChunkTypesGoToTheDefaultHandling)
{
    ChunkHost other;
    setValue (*other.processor, lowCleanID, 80.0f);
    const auto blob = saveState (*other.processor);

    ChunkHost host;
    std::uint32_t size = 0;
    juce::MemoryBlock chunk;
    // Any type other than chunkType; one above it is enough to miss the match.
    const auto controls = AaxChunks::chunkType + 1;

    EXPECT_EQ (host.chunks.getChunkSize (controls, size), AaxChunks::resultDefaultHandling);
    EXPECT_EQ (host.chunks.getChunk (controls, chunk), AaxChunks::resultDefaultHandling);
    EXPECT_EQ (host.chunks.setChunk (controls, blob.getData(), (int) blob.getSize()), AaxChunks::resultDefaultHandling);
    // The blob carries lowClean at 80, but setChunk declined it, so the fresh processor keeps 0
    // and the host hears nothing.
    EXPECT_EQ (value (*host.processor, lowCleanID), 0.0f);
    EXPECT_TRUE (host.hostValues.empty());
}
