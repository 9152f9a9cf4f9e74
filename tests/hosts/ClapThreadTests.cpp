// Sorvane.clap's instances made on several threads at once. A CLAP host may call the factory on
// any thread and initialises, runs and destroys on its main thread; the plug-in starts its
// framework with the first instance and shuts it down with the last. This file needs nothing but
// the CLAP C API, so the ThreadSanitizer build runs it against its own Sorvane.clap.

#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace
{
    constexpr double rate = 48000.0;
    constexpr uint32_t frames = 512;
    constexpr int numMakers = 3;
    constexpr int rounds = 100;

    std::shared_ptr<ClapHost::Library> openLibrary()
    {
        // The environment's plug-in if it names one (the released one, in the systems check),
        // otherwise the build's.
        const auto* fromEnvironment = std::getenv ("SORVANE_CLAP_BUNDLE");
        const std::string path = fromEnvironment != nullptr && *fromEnvironment != 0 ? fromEnvironment : SORVANE_CLAP_BUNDLE;

        std::string error;
        auto library = ClapHost::Library::open (path, error);
        EXPECT_NE (library, nullptr) << error;
        return library;
    }

    /** Activates the instance and runs one block of a signal loud in all three bands through it;
        the block it puts out, or nothing if any step failed. */
    std::vector<float> playOneBlock (ClapHost::Plugin& plugin)
    {
        if (! plugin.activate (rate, frames))
            return {};

        std::vector<float> left (frames), right (frames);

        for (uint32_t i = 0; i < frames; ++i)
        {
            const auto t = (double) i / rate;
            left[i] = (float) (0.4 * std::sin (2.0 * M_PI * 60.0 * t) + 0.3 * std::sin (2.0 * M_PI * 250.0 * t)
                             + 0.2 * std::sin (2.0 * M_PI * 500.0 * t));
            right[i] = -left[i];
        }

        std::vector<float*> channels { left.data(), right.data() };

        if (plugin.process (channels, frames) != CLAP_PROCESS_CONTINUE)
            return {};

        left.insert (left.end(), right.begin(), right.end());
        return left;
    }
}

// Three threads make instances in rounds while the main thread initialises and plays each. As
// it lets a round's makers go, the main thread destroys the round before; the makers wait a
// moment first, the round's own (up to 8 ms, chosen at random) and a little of their own (up to
// 1 ms): so the number alive falls to none now before, now while, now after the next instances
// are made, and the framework's shutdown with the last instance meets its start for the next.
TEST (ClapThreadTest, InstancesMadeOnSeveralThreadsWhileTheMainThreadDestroysOthersAllPlay)
{
    auto library = openLibrary();
    ASSERT_NE (library, nullptr);

    std::vector<float> expected;
    {
        std::string error;
        auto alone = ClapHost::Plugin::create (library, error);
        ASSERT_NE (alone, nullptr) << error;
        expected = playOneBlock (*alone);
        ASSERT_EQ (expected.size(), (size_t) frames * 2);
    }

    std::mutex handOver;
    std::condition_variable changed;
    int round = -1;
    int roundDelay = 0;
    std::vector<std::unique_ptr<ClapHost::Plugin>> made;
    int madeThisRound = 0;

    const auto maker = [&] (int index)
    {
        std::minstd_rand random ((unsigned) index + 1);

        for (int r = 0; r < rounds; ++r)
        {
            int delay = 0;
            {
                std::unique_lock lock (handOver);
                changed.wait (lock, [&] { return round >= r; });
                delay = roundDelay;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (delay + (int) (random() % 1000)));

            std::string error;
            auto plugin = ClapHost::Plugin::createUninitialised (library, error);

            const std::scoped_lock lock (handOver);
            made.push_back (std::move (plugin));
            ++madeThisRound;
            changed.notify_all();
        }
    };

    std::vector<std::thread> makers;

    for (int i = 0; i < numMakers; ++i)
        makers.emplace_back (maker, i);

    std::vector<std::unique_ptr<ClapHost::Plugin>> playing;
    int played = 0;
    std::vector<std::string> faults;
    std::minstd_rand random (7);

    for (int r = 0; r < rounds; ++r)
    {
        {
            const std::scoped_lock lock (handOver);
            round = r;
            roundDelay = (int) (random() % 8000);
            changed.notify_all();
        }

        playing.clear();

        {
            std::unique_lock lock (handOver);
            changed.wait (lock, [&] { return madeThisRound == numMakers; });
            playing = std::move (made);
            made.clear();
            madeThisRound = 0;
        }

        for (auto& plugin : playing)
        {
            std::string error;

            if (plugin == nullptr)
                faults.push_back ("the factory made no instance");
            else if (! plugin->initialise (error))
                faults.push_back (error);
            else if (playOneBlock (*plugin) != expected)
                faults.push_back ("an instance made on another thread played differently");
            else
                ++played;
        }
    }

    for (auto& thread : makers)
        thread.join();

    playing.clear();

    EXPECT_EQ (played, numMakers * rounds);
    EXPECT_TRUE (faults.empty()) << faults.size() << " faults, the first: " << faults.front();

    // The framework starts again for an instance made after all of that.
    std::string error;
    auto after = ClapHost::Plugin::create (library, error);
    ASSERT_NE (after, nullptr) << error;
    EXPECT_EQ (playOneBlock (*after), expected);
}
