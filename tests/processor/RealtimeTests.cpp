// Counts heap allocations and mutex locks made by a flagged thread. The global allocation
// functions are replaced for the whole test binary, and pthread_mutex_lock is interposed (the
// framework's CriticalSection and std::mutex both end there); both only count while the calling
// thread has switched counting on.

#include "DspHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
    // Per-thread switches, so only work done by the thread that turned them on is counted. Other
    // threads, such as the automation thread below, allocate and lock freely without touching the
    // totals.
    thread_local bool countAllocations = false;
    thread_local bool countLocks = false;
    // Totals shared by all threads. They are atomic because a counting thread adds to them while
    // the test thread resets and reads them.
    std::atomic<int> allocations { 0 };
    std::atomic<int> locks { 0 };

    using LockFunction = int (*) (pthread_mutex_t*);
    // The next pthread_mutex_lock in symbol lookup order. The interposed function forwards every
    // call to it.
    LockFunction realLock = nullptr;

    // Resolves the real lock during static initialisation. The interposer also resolves it on
    // demand, in case a mutex is locked before this initialiser has run.
    [[maybe_unused]] const bool lockResolved = []
    {
        realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        return realLock != nullptr;
    }();

    void* allocate (std::size_t size)
    {
        if (countAllocations)
            allocations.fetch_add (1);

        // A zero-byte request asks malloc for one byte, so a successful new of size 0 still gets
        // its own pointer. A malloc failure throws, as a replaced operator new has to.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    // Scoped switch: the constructor turns the chosen counters on for this thread, and the
    // destructor turns both off. Counting therefore ends when the block is left by any path.
    struct Counting
    {
        Counting (bool allocationsToo, bool locksToo)
        {
            countAllocations = allocationsToo;
            countLocks = locksToo;
        }

        ~Counting()
        {
            countAllocations = false;
            countLocks = false;
        }
    };
}

// Counts before forwarding, so a lock that has to wait is still counted exactly once.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Each thread reads only its own flag here, so locks taken by unflagged threads are forwarded
    // without being counted.
    if (countLocks)
        locks.fetch_add (1);

    if (realLock == nullptr)
        realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    return realLock (mutex);
}

// These replacements route every C++ heap allocation through allocate. Since the memory comes from
// malloc, the deletes hand it back with free.
void* operator new (std::size_t size)                  { return allocate (size); }
void* operator new[] (std::size_t size)                { return allocate (size); }
void operator delete (void* p) noexcept                { std::free (p); }
void operator delete[] (void* p) noexcept              { std::free (p); }
void operator delete (void* p, std::size_t) noexcept   { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

using namespace TestHelpers;
using namespace DspHelpers;

TEST (Realtime, CountersSeeAllocationsAndLocks)
{
    // The counters themselves must work, or the test below proves nothing.
    allocations = 0;
    locks = 0;
    {
        Counting counting (true, true);
        // A single new and delete must raise the allocation count to at least 1.
        auto* leak = new int (3);
        delete leak;
        juce::CriticalSection section;
        // The ScopedLock locks the CriticalSection's pthread mutex on construction, which the
        // interposer counts.
        const juce::ScopedLock lock (section);
    }
    EXPECT_GE (allocations.load(), 1);
    EXPECT_GE (locks.load(), 1);
}

TEST (Realtime, AudioThreadNeitherAllocatesNorLocks)
{
    auto p = prepared (48000.0, 2, { 30.0f, 60.0f, 90.0f, 80.0f }, 256);
    std::atomic<bool> running { true };

    allocations = 0;
    locks = 0;

    // Keeps changing every parameter from another, uncounted thread for as long as the audio
    // thread runs. The audio thread therefore processes while values change under it.
    std::thread automation ([&]
    {
        juce::Random random (7);

        while (running.load())
            for (const auto& id : parameterIDs())
                setValue (*p, id, random.nextFloat() * 100.0f);
    });

    int hostChangeAllocations = 0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (11);

        for (int block = 0; block < 4000; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            {
                // Our own part of a change: the listener and the redesign.
                const Counting counting (true, true);
                // Both calls count allocations and locks. parameterChanged is called directly with
                // the mix ID, the way the listener would be.
                p->processBlock (buffer, midi);
                p->parameterChanged (mixID, 0.0f);
            }

            // Every fourth block, 1000 times over 4000 blocks, cycles through the four IDs: block
            // 8 gives (8 / 4) % 4 = 2.
            if (block % 4 == 0)
            {
                // Host automation on the audio thread, through the framework's parameter.
                const auto before = allocations.load();
                {
                    // Locks are not counted for the host change; only allocations are, measured as
                    // the difference across this one call.
                    const Counting counting (true, false);
                    setValue (*p, parameterIDs()[(size_t) (block / 4) % 4], random.nextFloat() * 100.0f);
                }
                // Allocations counted here also add to the shared total checked at the end.
                hostChangeAllocations += allocations.load() - before;
            }
        }
    });

    // The audio thread is joined first, so automation keeps running for the whole of the audio
    // loop.
    audio.join();
    running = false;
    automation.join();

    // Checked apart from the total, so a failure shows whether host changes or the block path
    // allocated.
    EXPECT_EQ (hostChangeAllocations, 0);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}
