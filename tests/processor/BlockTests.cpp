#include "DspHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

using namespace TestHelpers;
using namespace DspHelpers;

namespace
{
    constexpr double rate = 48000.0;
    const std::array<float, 4> busySettings { 60.0f, 40.0f, 80.0f, 70.0f };

    juce::AudioBuffer<float> loudSignal (int numChannels, int numSamples, double phase = 0.0)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (42);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, (float) (0.7 * std::sin (2.0 * pi * 60.0 * (i + phase) / rate)
                                                  + 0.4 * std::sin (2.0 * pi * (250.0 + 40.0 * ch) * i / rate))
                                         + 0.05f * (random.nextFloat() - 0.5f));

        return buffer;
    }

    void expectEqualBuffers (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const char* what)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels()) << what;
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples()) << what;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << what << " at " << ch << ":" << i;
    }

    void processOnce (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }
}

TEST (Block, InterruptionsThatKeepTheStates)
{
    // Each interruption between two blocks must leave the second block's output exactly as if
    // the processor had gone straight from the first block to the second.
    struct Case { const char* name; std::function<void (KTSorvaneAudioProcessor&)> interruption; };
    const Case cases[] {
        { "zero-length block", [] (KTSorvaneAudioProcessor& p)
          {
              juce::AudioBuffer<float> empty (2, 0);
              processOnce (p, empty);
          } },
        { "release then continue", [] (KTSorvaneAudioProcessor& p) { p.releaseResources(); } },
        { "host bypass", [] (KTSorvaneAudioProcessor& p)
          {
              auto bypassed = loudSignal (2, 2048, 123.0);
              const auto input = bypassed;
              juce::MidiBuffer midi;
              p.processBlockBypassed (bypassed, midi);
              expectEqualBuffers (bypassed, input, "bypassed block");
          } },
    };

    for (const auto& c : cases)
    {
        auto interrupted = prepared (rate, 2, busySettings);
        auto straight = prepared (rate, 2, busySettings);

        auto first = loudSignal (2, 1500);
        auto firstCopy = first;
        processOnce (*interrupted, first);
        processOnce (*straight, firstCopy);

        c.interruption (*interrupted);

        auto second = loudSignal (2, 3000, 1500.0);
        auto secondCopy = second;
        processOnce (*interrupted, second);
        processOnce (*straight, secondCopy);

        expectEqualBuffers (second, secondCopy, c.name);
    }
}

TEST (Block, PrepareAgainClearsEverything)
{
    auto used = prepared (rate, 2, busySettings);
    auto sound = loudSignal (2, 5000);
    processOnce (*used, sound);
    used->prepareToPlay (rate, 512);

    for (int b = 0; b < 3; ++b)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (used->getBandEnvelope (b, ch).getCurrentValue(), 0.0f);

    auto fresh = prepared (rate, 2, busySettings);
    auto a = loudSignal (2, 2000, 77.0);
    auto b = a;
    processOnce (*used, a);
    processOnce (*fresh, b);
    expectEqualBuffers (a, b, "after a second prepareToPlay");
}

// A host resets on a transport jump or loop restart, Mix moves included: a move still under way
// would carry the last place's Mix into the next.
TEST (Block, ResetDuringAMixMoveSoundsAsAFreshInstance)
{
    auto used = prepared (rate, 2, busySettings);
    auto sound = loudSignal (2, 5000);
    processOnce (*used, sound);

    setValue (*used, mixID, 0.0f);
    auto moving = loudSignal (2, 256);
    processOnce (*used, moving);
    used->reset();

    auto fresh = prepared (rate, 2, { busySettings[0], busySettings[1], busySettings[2], 0.0f });
    auto a = loudSignal (2, 2000, 77.0);
    auto b = a;
    processOnce (*used, a);
    processOnce (*fresh, b);
    expectEqualBuffers (a, b, "after a reset during a Mix move");
}

TEST (Block, MonoTouchesOnlyTheFirstChannel)
{
    auto p = prepared (rate, 1, busySettings);
    auto sound = loudSignal (1, 4800);
    processOnce (*p, sound);

    for (int b = 0; b < 3; ++b)
    {
        EXPECT_GT (p->getBandEnvelope (b, 0).getCurrentValue(), 0.0f) << b;
        EXPECT_EQ (p->getBandEnvelope (b, 1).getCurrentValue(), 0.0f) << b;
    }
}

TEST (Block, StereoChannelsAreIndependent)
{
    // A loud left channel pulls its own gain down; the quiet right channel must come out exactly
    // as it would beside a silent left channel.
    auto withLoudLeft = prepared (rate, 2, { 0.0f, 0.0f, 0.0f, 100.0f });
    auto withSilentLeft = prepared (rate, 2, { 0.0f, 0.0f, 0.0f, 100.0f });

    auto a = loudSignal (2, 9600);
    a.applyGain (1, 0, a.getNumSamples(), 0.05f);
    auto b = a;
    b.clear (0, 0, b.getNumSamples());

    processOnce (*withLoudLeft, a);
    processOnce (*withSilentLeft, b);

    EXPECT_GT (withLoudLeft->getBandEnvelope (0, 0).getCurrentValue(), 0.08f);

    for (int band = 0; band < 3; ++band)
        EXPECT_EQ (withLoudLeft->getBandEnvelope (band, 1).getCurrentValue(),
                   withSilentLeft->getBandEnvelope (band, 1).getCurrentValue()) << band;

    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << i;
}

TEST (Block, MixChangeTakesEffectFromTheNextBlock)
{
    // One long block; Mix moves from another thread while it runs. The whole block must be the
    // old Mix's output; the next block's first sample starts the move to the new one.
    const std::array<float, 4> before { 100.0f, 100.0f, 100.0f, 100.0f };

    auto p = prepared (rate, 2, before);
    auto oldReference = prepared (rate, 2, before);

    auto longBlock = loudSignal (2, (int) rate * 10);
    auto expectedLong = longBlock;
    processOnce (*oldReference, expectedLong);

    std::atomic<bool> started { false };
    std::thread automation ([&]
    {
        while (! started.load())
            std::this_thread::yield();

        std::this_thread::sleep_for (std::chrono::milliseconds (3));
        setValue (*p, mixID, 0.0f);
    });

    started.store (true);
    processOnce (*p, longBlock);
    automation.join();

    expectEqualBuffers (longBlock, expectedLong, "the block during which Mix moved");

    auto next = loudSignal (2, (int) rate / 10, 9.0);
    const auto dry = next;
    auto oldNext = next;
    processOnce (*p, next);
    processOnce (*oldReference, oldNext);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NE (next.getSample (ch, 0), oldNext.getSample (ch, 0)) << "the move starts at the next block's first sample";

    // Within 50 ms Mix has arrived at 0: the dry input times the trim.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = (int) (rate * 0.05); i < next.getNumSamples(); ++i)
            ASSERT_NEAR (next.getSample (ch, i), dry.getSample (ch, i) * 1.0531737f, 1.0e-6f) << ch << ":" << i;
}

// Automating Mix is what users do most. A jump moves the output over a short ramp from the next
// block on, so that it steps no more than the signal itself does; and the move is the same
// whatever the blocks, down to one sample, so no host's blocking makes it a click.
TEST (Block, AMixJumpDoesNotStepTheOutput)
{
    const auto jumpAt = 512 * 28, numSamples = (int) rate / 2;
    const auto input = makeTones (2, numSamples, rate);

    for (const auto& [from, to] : { std::pair { 100.0f, 0.0f }, std::pair { 0.0f, 100.0f } })
    {
        std::optional<juce::AudioBuffer<float>> inLargeBlocks;

        for (const auto blockSize : { 512, 32, 1 })
        {
            SCOPED_TRACE (std::to_string ((int) from) + " to " + std::to_string ((int) to) + ", blocks of " + std::to_string (blockSize));
            auto p = prepared (rate, 2, { 100.0f, 0.0f, 0.0f, from }, blockSize);
            auto output = input;
            juce::MidiBuffer midi;

            for (int start = 0; start < numSamples; start += blockSize)
            {
                if (start == jumpAt)
                    setValue (*p, mixID, to);

                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, numSamples - start));
                p->processBlock (block, midi);
            }

            EXPECT_LE (largestStep (output, jumpAt), mixJumpStepRatio * largestStep (input))
                << "the output's largest step is " << largestStep (output, jumpAt) / largestStep (input) << " times the input's";

            if (! inLargeBlocks.has_value())
                inLargeBlocks = output;
            else
                expectEqualBuffers (output, *inLargeBlocks, "the same jump in other blocks");
        }
    }
}

// Not-a-number, infinities and finite samples far beyond any audio (3e38 overflows the filters,
// 1e30 used to hold the detectors down for three seconds): the block they are in stays finite,
// the other channel never notices, and the next block sounds as after a fresh start.
TEST (Block, NonFiniteOrHugeInputDoesNotBreakTheChannel)
{
    const float poison[] { std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           3.0e38f, -std::numeric_limits<float>::max(), 1.0e30f,
                           KTSorvaneAudioProcessor::maxInputMagnitude * 1.01f };
    const int positions[] { 0, 300, 511 };

    for (auto value : poison)
    {
        for (auto position : positions)
        {
            auto p = prepared (rate, 2, busySettings);
            auto clean = prepared (rate, 2, busySettings);

            auto first = loudSignal (2, 512);
            auto firstClean = first;
            first.setSample (0, position, value);
            processOnce (*p, first);
            processOnce (*clean, firstClean);

            // The other channel never notices; the poisoned one stays finite, and its samples
            // before the fault are those of the clean run.
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_EQ (first.getSample (1, i), firstClean.getSample (1, i));
                ASSERT_TRUE (std::isfinite (first.getSample (0, i))) << value << " at " << position << ", sample " << i;
                ASSERT_LE (std::abs (first.getSample (0, i)), 2.0f * KTSorvaneAudioProcessor::maxInputMagnitude);

                if (i < position)
                {
                    ASSERT_EQ (first.getSample (0, i), firstClean.getSample (0, i)) << value << " at " << position;
                }
            }

            // The poisoned channel starts afresh: from the next block on it is finite and sounds
            // like a channel that has just been prepared.
            auto fresh = prepared (rate, 2, busySettings);
            auto second = loudSignal (2, 2048, 512.0);
            auto secondFresh = second;
            processOnce (*p, second);
            processOnce (*fresh, secondFresh);

            for (int i = 0; i < second.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (second.getSample (0, i))) << value << " at " << position;
                ASSERT_EQ (second.getSample (0, i), secondFresh.getSample (0, i)) << value << " at " << position;
            }
        }
    }
}

// Loud audio below the limit is audio: it is processed as it is, sample for sample as a
// channel without the limit's check would be (a block of it gives what the same samples
// give one by one).
TEST (Block, LoudInputBelowTheLimitIsProcessedAsItIs)
{
    auto loud = loudSignal (2, 512);
    loud.applyGain (1000.0f);
    loud.setSample (0, 100, KTSorvaneAudioProcessor::maxInputMagnitude);
    loud.setSample (1, 200, -KTSorvaneAudioProcessor::maxInputMagnitude);

    auto p = prepared (rate, 2, busySettings);
    auto bySample = prepared (rate, 2, busySettings);
    auto block = loud;
    processOnce (*p, block);
    process (*bySample, loud, 1);

    expectEqualBuffers (block, loud, "a block against single samples");
}

// The rates a host may hand prepareToPlay that the plug-in is not made for: it passes the audio
// through untouched, whatever the settings, and works normally again once prepared at a
// supported rate.
TEST (Block, UnsupportedSampleRatesPassTheAudioThrough)
{
    const double rates[] { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           7999.0, 768001.0, 1.4e6, 2.8e6, 12.0e6, 50.0e6 };

    for (auto badRate : rates)
    {
        auto p = prepared (rate, 2, busySettings);
        p->prepareToPlay (badRate, 512);

        auto buffer = loudSignal (2, 512);
        const auto dry = buffer;
        processOnce (*p, buffer);
        expectEqualBuffers (buffer, dry, "passed through");

        juce::MemoryBlock state;
        p->getStateInformation (state);
        auto restored = makeProcessor();
        restored->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (value (*restored, lowCleanID), busySettings[0]) << badRate;

        p->prepareToPlay (rate, 512);
        auto fresh = prepared (rate, 2, busySettings);
        auto again = loudSignal (2, 512);
        auto expected = again;
        processOnce (*p, again);
        processOnce (*fresh, expected);
        expectEqualBuffers (again, expected, "prepared again at 48 kHz");
    }
}

// Both ends of the supported range are designed soundly: a 60 Hz tone at Low Clean 100 % is cut
// by the full 18 dB there too.
TEST (Block, TheSupportedRangesEndsCutAsDesigned)
{
    for (auto edgeRate : { KTSorvaneAudioProcessor::minSampleRate, 192000.0, KTSorvaneAudioProcessor::maxSampleRate })
    {
        auto p = prepared (edgeRate, 1, { 100.0f, 0.0f, 0.0f, 100.0f });
        const auto numSamples = (int) edgeRate;
        auto tone = sine (1, numSamples, edgeRate, { { 60.0, 0.01f } });
        const auto dry = tone;
        process (*p, tone);

        const auto cutDb = toDb (rms (tone, 0, numSamples / 2, numSamples / 2) / rms (dry, 0, numSamples / 2, numSamples / 2));
        EXPECT_NEAR (cutDb, -18.0 + 0.15, 0.3) << edgeRate;
    }
}
