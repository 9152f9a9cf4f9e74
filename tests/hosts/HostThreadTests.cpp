#include "HostedPlugin.h"
#include "FrameworkCompat.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

using namespace HostedPlugin;

// A DAW runs many instances of the plug-in at once: its audio threads process them while its
// main thread saves and restores their states and creates and destroys others, and the bundle's
// own copy of the framework runs a message thread of its own beside all of them. These tests do
// the same with many instances from several threads, so that the sanitizer builds see every
// thread the plug-in meets in a host.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int numRunning = 16;
    constexpr int numAudioThreads = 2;
    constexpr int witnessBlocks = 400;

    class HostThreadTest : public testing::TestWithParam<Format>
    {
    protected:
        Format format() const    { return GetParam(); }
    };

    std::string formatName (const testing::TestParamInfo<Format>& info)    { return nameOf (info.param); }

    std::unique_ptr<juce::AudioPluginInstance> loadPrepared (Format f)    { return HostedPlugin::loadPrepared (f, rate, block); }

    /** Block n of a signal loud in all three bands, the same for every instance. */
    void fillBlock (juce::AudioBuffer<float>& buffer, int n)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto t = (double) (n * block + i) / rate;
                buffer.setSample (ch, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t)
                                                + 0.3 * std::sin (juce::MathConstants<double>::twoPi * (250.0 + ch) * t)
                                                + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 500.0 * t)));
            }
        }
    }

    /** What an instance left at its defaults puts out for the first blocks of that signal. */
    std::vector<float> witnessOutput (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out;
        out.reserve ((size_t) (witnessBlocks * block * 2));

        for (int n = 0; n < witnessBlocks; ++n)
        {
            fillBlock (buffer, n);
            instance.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
        }

        return out;
    }

    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! FrameworkCompat::dispatchNextMessage())
                juce::Thread::sleep (1);
    }
}

// Sixteen instances play on two audio threads, their parameters automated there, while the
// host's main thread copies states from one to another and creates, plays and destroys further
// instances. Two of the sixteen are left alone: each must put out, bit for bit, what an instance
// playing on its own did, so that no other instance or thread can have reached into it.
TEST_P (HostThreadTest, ManyInstancesPlayWhileTheHostSavesRestoresCreatesAndDestroys)
{
    std::vector<float> expected;
    {
        auto alone = loadPrepared (format());
        ASSERT_NE (alone, nullptr);
        expected = witnessOutput (*alone);
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> running;

    for (int i = 0; i < numRunning; ++i)
    {
        running.push_back (loadPrepared (format()));
        ASSERT_NE (running.back(), nullptr);
    }

    const std::array<int, numAudioThreads> witnesses { 0, 1 };
    std::array<std::vector<float>, numAudioThreads> witnessed;
    std::atomic<int> threadsDone { 0 };
    std::atomic<bool> finite { true };

    // Audio thread t plays instances t, t + 2, ...; its witness first, alone, then the others.
    const auto audio = [&] (int t)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::minstd_rand random ((unsigned) t + 1);
        const auto witness = witnesses[(size_t) t];
        std::vector<float> out;
        out.reserve (expected.size());

        for (int n = 0; n < witnessBlocks; ++n)
        {
            fillBlock (buffer, n);
            running[(size_t) witness]->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);

            for (int i = t; i < numRunning; i += numAudioThreads)
            {
                if (i == witness)
                    continue;

                auto& instance = *running[(size_t) i];
                auto& parameters = instance.getParameters();
                parameters[(int) (random() % 4)]->setValue ((float) (random() % 1001) / 1000.0f);
                fillBlock (buffer, n);
                instance.processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < block; ++s)
                        if (! std::isfinite (buffer.getSample (ch, s)))
                            finite = false;
            }
        }

        witnessed[(size_t) t] = std::move (out);
        ++threadsDone;
    };

    std::vector<std::thread> audioThreads;

    for (int t = 0; t < numAudioThreads; ++t)
        audioThreads.emplace_back (audio, t);

    // The host's main thread, until the audio threads are through. Instances it creates live a
    // few cycles, long enough for their own timers to run, and go while the others play.
    std::minstd_rand random (7);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> passing;
    int cycles = 0;

    while (threadsDone.load() < numAudioThreads)
    {
        juce::MemoryBlock state;
        const auto from = numAudioThreads + (int) (random() % (numRunning - numAudioThreads));
        const auto to = numAudioThreads + (int) (random() % (numRunning - numAudioThreads));
        running[(size_t) from]->getStateInformation (state);
        running[(size_t) to]->setStateInformation (state.getData(), (int) state.getSize());

        passing.push_back (loadPrepared (format()));
        ASSERT_NE (passing.back(), nullptr);
        passing.back()->setStateInformation (state.getData(), (int) state.getSize());
        setValue (*passing.back(), mixName, (float) (random() % 101));

        for (auto& instance : passing)
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            fillBlock (buffer, cycles);
            instance->processBlock (buffer, midi);
        }

        if (passing.size() > 4)
            passing.erase (passing.begin() + (int) (random() % passing.size()));

        pumpMessages (5 + (int) (random() % 20));
        ++cycles;
    }

    for (auto& thread : audioThreads)
        thread.join();

    EXPECT_GT (cycles, 2) << "the main thread must have worked while audio ran";
    EXPECT_TRUE (finite.load());

    for (const auto& out : witnessed)
    {
        ASSERT_EQ (out.size(), expected.size());
        EXPECT_TRUE (std::equal (out.begin(), out.end(), expected.begin()))
            << nameOf (format()) << ": an instance left alone played differently among the others";
    }

    // Destroyed while the plug-in's own message thread still runs, several at once.
    passing.clear();
    running.clear();
}


namespace
{
    /** Destroys the instance on a thread of the host's own while the main thread runs the host's
        loop, and returns how long that took, in ms. The host's framework takes that thread for its
        message thread meanwhile (its VST3 hosting tears an instance down there); the main thread,
        which created the instance and so is the plug-in's message thread (the host's run loop
        makes it so), dispatches the plug-in's messages as a DAW's does. */
    double destroyOnAnotherThread (std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        std::atomic<bool> done { false };
        double ms = 0.0;

        std::thread host ([&]
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            instance.reset();
            ms = juce::Time::getMillisecondCounterHiRes() - start;
            done = true;
        });

        while (! done.load())
            if (! FrameworkCompat::dispatchNextMessage())
                juce::Thread::sleep (1);

        host.join();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        return ms;
    }
}

// A headless host (a batch renderer, a plug-in scanner) creates and destroys instances on its main
// thread and never runs its loop there; a DAW runs its loop throughout and may let an instance go
// on another thread. In both, an instance has to go as soon as the host lets go of it. The figures
// are printed, not judged.
TEST_P (HostThreadTest, InstancesGoAtOnceWhetherOrNotTheHostRunsItsLoop)
{
    constexpr int numInstances = 8;

    for (const auto loopRuns : { false, true })
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

        for (int i = 0; i < numInstances; ++i)
        {
            instances.push_back (loadPrepared (format()));
            ASSERT_NE (instances.back(), nullptr);
            setValue (*instances.back(), mixName, 10.0f * (float) i);

            if (loopRuns)
                pumpMessages (20);
        }

        double total = 0.0, longest = 0.0;

        for (auto& instance : instances)
        {
            auto ms = 0.0;

            if (loopRuns)
            {
                ms = destroyOnAnotherThread (std::move (instance));
            }
            else
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                instance.reset();
                ms = juce::Time::getMillisecondCounterHiRes() - start;
            }

            total += ms;
            longest = std::max (longest, ms);
        }

        std::printf ("%s, host loop %s: destroying an instance took %.2f ms on average, %.2f ms at most (%d instances)\n",
                     nameOf (format()), loopRuns ? "running" : "never run", total / numInstances, longest, numInstances);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostThreadTest, testing::ValuesIn (builtFormats()), formatName);
