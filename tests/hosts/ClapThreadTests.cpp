// Sorvane.clap's instances made on several threads at once. A CLAP host may call the factory on
// any thread and initialises, runs and destroys on its main thread; the plug-in starts its
// framework with the first instance and shuts it down with the last. This file needs nothing but
// the CLAP C API, so the ThreadSanitizer build runs it against its own Sorvane.clap.

#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
    constexpr double rate = 48000.0;
    constexpr uint32_t frames = 512;
    constexpr int numMakers = 3;
    constexpr int madeByEach = 100;

    std::shared_ptr<ClapHost::Library> openLibrary()
    {
        std::string error;
        auto library = ClapHost::Library::open (SORVANE_CLAP_BUNDLE, error);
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

    /** An instance made on a maker thread, on its way to the main thread. */
    struct Made
    {
        int maker;
        std::unique_ptr<ClapHost::Plugin> plugin;
    };
}

// Three threads make instances while the main thread initialises, plays and destroys each as it
// comes. Each maker waits until its last instance is gone before making the next, so the number
// alive keeps falling to none while another thread is making one: the framework's shutdown
// with the last instance meets its start for the next.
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
    std::deque<Made> made;
    std::vector<bool> waiting (numMakers, false);
    int failedToMake = 0;

    const auto maker = [&] (int index)
    {
        for (int n = 0; n < madeByEach; ++n)
        {
            std::string error;
            auto plugin = ClapHost::Plugin::createUninitialised (library, error);

            std::unique_lock lock (handOver);

            if (plugin == nullptr)
            {
                ++failedToMake;
            }
            else
            {
                made.push_back ({ index, std::move (plugin) });
                waiting[(size_t) index] = true;
            }

            changed.notify_all();
            changed.wait (lock, [&] { return ! waiting[(size_t) index]; });
        }
    };

    std::vector<std::thread> makers;

    for (int i = 0; i < numMakers; ++i)
        makers.emplace_back (maker, i);

    int handled = 0, played = 0;
    std::vector<std::string> faults;

    for (;;)
    {
        Made next;
        {
            std::unique_lock lock (handOver);
            changed.wait (lock, [&] { return ! made.empty() || handled + failedToMake == numMakers * madeByEach; });

            if (made.empty())
                break;

            next = std::move (made.front());
            made.pop_front();
        }

        std::string error;

        if (! next.plugin->initialise (error))
            faults.push_back (error);
        else if (playOneBlock (*next.plugin) != expected)
            faults.push_back ("an instance made on another thread played differently");
        else
            ++played;

        next.plugin.reset();
        ++handled;

        const std::scoped_lock lock (handOver);
        waiting[(size_t) next.maker] = false;
        changed.notify_all();
    }

    for (auto& thread : makers)
        thread.join();

    EXPECT_EQ (failedToMake, 0);
    EXPECT_EQ (played, numMakers * madeByEach);
    EXPECT_TRUE (faults.empty()) << faults.size() << " faults, the first: " << faults.front();

    // The framework starts again for an instance made after all of that.
    std::string error;
    auto after = ClapHost::Plugin::create (library, error);
    ASSERT_NE (after, nullptr) << error;
    EXPECT_EQ (playOneBlock (*after), expected);
}
