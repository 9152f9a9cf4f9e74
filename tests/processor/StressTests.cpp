// One thread keeps changing parameters and restoring saved states while another processes.
// Under ThreadSanitizer this shows any unsafe hand-over between the two; in the plain build it
// still checks that the audio stays finite and the settings end where they were put.

#include "DspHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace TestHelpers;
using namespace DspHelpers;

TEST (Stress, ParametersAndStatesChangeWhileAudioRuns)
{
    auto p = prepared (44100.0, 2, { 10.0f, 20.0f, 30.0f, 40.0f }, 128);

    std::vector<juce::MemoryBlock> states;

    for (auto settings : { std::array<float, 4> { 100.0f, 0.0f, 50.0f, 100.0f },
                           std::array<float, 4> { 0.0f, 75.0f, 25.0f, 10.0f } })
    {
        auto source = makeProcessor();

        for (size_t i = 0; i < 4; ++i)
            setValue (*source, parameterIDs()[i], settings[i]);

        states.push_back (saveState (*source));
    }

    std::atomic<bool> running { true };
    std::atomic<bool> allFinite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

            p->processBlock (buffer, midi);
            ++blocks;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        allFinite = false;
        }
    });

    juce::Random random (5);

    // At least 1500 rounds and 2000 audio blocks, whichever takes longer, within a fixed bound.
    for (int round = 0; (round < 1500 || blocks.load() < 2000) && round < 1000000; ++round)
    {
        for (const auto& id : parameterIDs())
            setValue (*p, id, random.nextFloat() * 100.0f);

        if (round % 10 == 0)
        {
            const auto& state = states[(size_t) (round / 10) % states.size()];
            p->setStateInformation (state.getData(), (int) state.getSize());
        }
    }

    // The last word is a state: the processor must end exactly there.
    p->setStateInformation (states[1].getData(), (int) states[1].getSize());
    running = false;
    audio.join();

    EXPECT_TRUE (allFinite.load());
    const std::array<float, 4> expected { 0.0f, 75.0f, 25.0f, 10.0f };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (value (*p, parameterIDs()[(size_t) i]), expected[(size_t) i]);
        EXPECT_EQ (p->getStoredAmount (i), expected[(size_t) i]);
    }
}
