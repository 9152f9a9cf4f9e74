#pragma once

#include <array>
#include <atomic>
#include <cstdint>

/** Hands the three cleaning bells' coefficients from whichever thread redesigned them to the
    audio thread, without locks and without allocation.

    Any thread may publish, the audio thread included. Publishers never wait for each other: if a
    publish finds another one in progress, it leaves a request that the running publisher picks up
    before it finishes, so the newest parameter values always end up in the slot. The audio thread
    reads the slot under a sequence counter and simply keeps its current coefficients when it
    catches a write in progress; it tries again on the next block.
*/
class CoefficientExchange final
{
public:
    static constexpr int numBands = 3;

    /** b0, b1, b2, a0, a1, a2 for each band, in the framework's array-coefficient form. */
    using BandCoefficients = std::array<float, 6>;
    using CoefficientSet = std::array<BandCoefficients, numBands>;

    CoefficientExchange() = default;

    /** Any thread. Calls design() (possibly more than once, possibly on behalf of another
        publisher) and stores its result. design must read the values it designs from at the time
        it is called. design() never runs on two threads at once, and each run sees everything
        the previous run wrote, so it may keep state of its own between runs. */
    template <typename DesignFunction>
    void publish (DesignFunction&& design) noexcept
    {
        requests.fetch_add (1);

        for (;;)
        {
            if (writing.exchange (true))
                return; // the publisher in progress will see our request

            std::uint32_t seen;

            do
            {
                seen = requests.load();
                write (design());
            }
            while (requests.load() != seen);

            writing.store (false);

            if (requests.load() == seen)
                return;
        }
    }

    /** Audio thread only (or a thread that owns the filters while audio is stopped). Copies the
        newest complete set into destination if one arrived since the last take. */
    bool takeNewest (CoefficientSet& destination) noexcept
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0 || before == lastTaken)
            return false;

        for (size_t b = 0; b < numBands; ++b)
            for (size_t i = 0; i < destination[b].size(); ++i)
                destination[b][i] = slot[b * 6 + i].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) != before)
            return false;

        lastTaken = before;
        return true;
    }

private:
    void write (const CoefficientSet& set) noexcept
    {
        const auto start = sequence.load (std::memory_order_relaxed);
        sequence.store (start + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        for (size_t b = 0; b < numBands; ++b)
            for (size_t i = 0; i < set[b].size(); ++i)
                slot[b * 6 + i].store (set[b][i], std::memory_order_relaxed);

        sequence.store (start + 2, std::memory_order_release);
    }

    std::array<std::atomic<float>, numBands * 6> slot {};
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<std::uint32_t> requests { 0 };
    std::atomic<bool> writing { false };
    std::uint32_t lastTaken = 0; // touched by the reading side only
};
