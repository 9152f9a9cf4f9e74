/*
 * Checks once that ScalarFloor's output agrees with the plugin processor's processBlock over the
 * whole demo mix, then times processBlock with fixed parameters, processBlock with one parameter
 * moving per block, and the floor, all on stereo blocks of 512 samples at 48 kHz. Every benchmark
 * walks the same demo input block by block through loadBlock, and addCounters turns its iteration
 * count into time per frame and a multiple of real time. RatioReporter prints the usual console
 * table while collecting each run's per_frame value, then a summary giving each benchmark as a
 * multiple of the floor. main sets up the framework context before any processor exists, and runs
 * the agreement check before registering anything, so a mismatch exits with 1 and nothing is
 * timed.
 */
#include "DemoSignal.h"
#include "Parameters.h"
#include "Renderer.h"
#include "ScalarFloor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <unistd.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr float cleanAmount = 50.0f;
    constexpr float mixAmount = 100.0f;

    const juce::String floorName { "scalarFloor" };

    /** The demo mix: music-like input that keeps the detectors above their thresholds. */
    const juce::AudioBuffer<float>& getInput()
    {
        static const auto demo = Render::makeDemoSignal();
        return demo;
    }

    void loadBlock (juce::AudioBuffer<float>& block, int index)
    {
        // The index wraps over the whole blocks of the input, and samples past the last whole
        // block are never loaded; with 100000 input samples, numBlocks is 195, and index 200
        // starts at 5 * 512 = 2560.
        const auto numBlocks = getInput().getNumSamples() / blockSize;
        const auto start = (index % numBlocks) * blockSize;

        // Copies as many channels as the block has, so the input needs at least that many.
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, getInput(), ch, start, blockSize);
    }

    /** The way a host sets a parameter. */
    void setParameter (juce::AudioProcessor& processor, const juce::String& parameterID, float value)
    {
        auto* parameter = Render::findParameter (processor, parameterID);
        // The value is in the parameter's own units, such as 50 for a clean amount, and is
        // converted to the 0 to 1 range that setValueNotifyingHost takes.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    std::unique_ptr<juce::AudioProcessor> makeProcessor()
    {
        std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };

        // These values must match makeFloor's, or floorMatchesProcessor would compare different
        // settings.
        for (const auto* id : { &lowCleanID, &midCleanID, &highCleanID })
            setParameter (*processor, *id, cleanAmount);

        setParameter (*processor, mixID, mixAmount);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    ScalarFloor makeFloor()
    {
        // Built from the same constants as makeProcessor, so that both do the same work.
        return ScalarFloor (sampleRate, { cleanAmount, cleanAmount, cleanAmount }, mixAmount);
    }

    /** Each block one parameter moves: low, mid, high, mix in turn, each by a small step and
        back again on its next turn. */
    void changeOneParameter (juce::AudioProcessor& processor, int blockIndex)
    {
        static const std::array<const juce::String*, 4> ids { &lowCleanID, &midCleanID, &highCleanID, &mixID };
        // which picks low, mid, high or mix in turn, and away flips every four blocks: block 5
        // gives which 1 (mid) and away false, so mid goes back to 50.
        const auto which = static_cast<size_t> (blockIndex % 4);
        const auto away = (blockIndex / 4) % 2 == 0;

        // The clean amounts step up by 0.5, while the mix steps down from 100.
        if (which < 3)
            setParameter (processor, *ids[which], away ? cleanAmount + 0.5f : cleanAmount);
        else
            setParameter (processor, mixID, away ? mixAmount - 0.5f : mixAmount);
    }

    void addCounters (benchmark::State& state)
    {
        using Counter = benchmark::Counter;
        // One iteration is one block, so the frame count is iterations times 512.
        const auto frames = static_cast<double> (state.iterations()) * blockSize;

        // Rates over the CPU time of this one thread. per_frame is the time per stereo frame
        // (shown as e.g. "35ns"); realtime is seconds of 48 kHz audio per second of one core
        // (shown as e.g. "600/s").
        state.counters["per_frame"] = Counter (frames, Counter::kIsRate | Counter::kInvert);
        // kIsRate divides by the elapsed time, giving seconds of audio rendered per second.
        state.counters["realtime"] = Counter (frames / sampleRate, Counter::kIsRate);
    }

    //==============================================================================
    /** processBlock on the demo mix; with changeParameters, one parameter moves before each
        block, the way host automation arrives. */
    void processBlockRun (benchmark::State& state, bool changeParameters)
    {
        auto processor = makeProcessor();
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        // Counts blocks so that loadBlock moves through the input and changeOneParameter moves
        // through its cycle.
        auto index = 0;

        for (auto _ : state)
        {
            if (changeParameters)
                changeOneParameter (*processor, index);

            loadBlock (block, index++);
            processor->processBlock (block, midi);
            // Marks the output as used, so the compiler cannot drop the processing whose result
            // nothing reads.
            benchmark::DoNotOptimize (block.getWritePointer (0));
            benchmark::ClobberMemory();
        }

        addCounters (state);
    }

    void scalarFloor (benchmark::State& state)
    {
        auto floor = makeFloor();
        juce::AudioBuffer<float> block (2, blockSize);
        auto index = 0;

        for (auto _ : state)
        {
            loadBlock (block, index++);
            floor.process (block);
            benchmark::DoNotOptimize (block.getWritePointer (0));
            benchmark::ClobberMemory();
        }

        addCounters (state);
    }

    //==============================================================================
    /** The comparison is only fair if the floor does the processor's work: both run the whole
        demo mix and must agree to float precision. Run once, before anything is timed. */
    bool floorMatchesProcessor()
    {
        auto processor = makeProcessor();
        auto floor = makeFloor();
        // Two buffers, because both process in place and each must start from the same input.
        juce::AudioBuffer<float> fromProcessor (2, blockSize), fromFloor (2, blockSize);
        juce::MidiBuffer midi;
        auto largest = 0.0f;
        const auto numBlocks = getInput().getNumSamples() / blockSize;

        // Both are fed the same blocks in the same order, so any state they carry from block to
        // block stays comparable.
        for (int index = 0; index < numBlocks; ++index)
        {
            loadBlock (fromProcessor, index);
            loadBlock (fromFloor, index);
            processor->processBlock (fromProcessor, midi);
            floor.process (fromFloor);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    largest = juce::jmax (largest, std::abs (fromProcessor.getSample (ch, i) - fromFloor.getSample (ch, i)));
        }

        // The tolerance allows for float rounding differences between the two paths.
        const auto agree = largest <= 1.0e-5f;
        std::cout << "Scalar floor against processBlock over " << numBlocks << " blocks: largest difference "
                  << largest << (agree ? " (same output)" : " (DIFFERENT OUTPUT: the comparison would be unfair)") << "\n\n";
        return agree;
    }

    /** The console report, then a summary with processBlock's time as a multiple of the floor's.
        With repetitions the summary uses their medians, otherwise the fastest run. */
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        // Colour is used only when stdout is a terminal, so redirected output has no escape codes.
        RatioReporter()
            : ConsoleReporter (isatty (fileno (stdout)) != 0 ? OO_ColorTabular : OO_Tabular)
        {
        }

        void ReportRuns (const std::vector<Run>& runs) override
        {
            // The base table is printed first, then the runs are read for the summary.
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                const auto counter = run.counters.find ("per_frame");

                // Runs that failed or that have no per_frame counter are left out of the summary.
                if (run.error_occurred || counter == run.counters.end())
                    continue;

                // The registered name, such as "processBlock/constant", keys both maps and is what
                // printRatios matches against floorName.
                const auto name = run.run_name.function_name;
                const auto seconds = counter->second.value;

                // With repetitions, the median aggregate is kept; otherwise the smallest per_frame
                // value over the iteration runs is kept.
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    medians[name] = seconds;
                else if (run.run_type == Run::RT_Iteration && (fastest.count (name) == 0 || seconds < fastest[name]))
                    fastest[name] = seconds;
            }
        }

        void printRatios() const
        {
            const auto& results = medians.empty() ? fastest : medians;
            const auto floor = results.find (floorName.toStdString());

            // If the floor did not run, for example when a filter left it out, no summary is
            // printed.
            if (floor == results.end())
                return;

            auto& out = GetOutputStream();
            out << "\n" << (medians.empty() ? "Fastest run" : "Median") << " of each, 48 kHz stereo, blocks of " << blockSize << ":\n";

            for (const auto& [name, seconds] : results)
            {
                // A per_frame of 35e-9 seconds prints as 35.00 ns per frame and 1 / (35e-9 *
                // 48000), about 595, times real time.
                out << "  " << juce::String (name).paddedRight (' ', 32)
                    << juce::String (seconds * 1.0e9, 2).paddedLeft (' ', 8) << " ns per frame"
                    << juce::String (juce::roundToInt (1.0 / (seconds * sampleRate))).paddedLeft (' ', 8) << " x real time";

                // processBlock at 70 ns against a floor at 35 ns prints 2.00 x the floor.
                if (name != floor->first)
                    out << juce::String (seconds / floor->second, 2).paddedLeft (' ', 8) << " x the floor";

                out << "\n";
            }
        }

    private:
        std::map<std::string, double> fastest, medians;
    };
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceContext;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (! floorMatchesProcessor())
        return 1;

    benchmark::RegisterBenchmark ("processBlock/constant", processBlockRun, false);
    benchmark::RegisterBenchmark ("processBlock/oneChangePerBlock", processBlockRun, true);
    benchmark::RegisterBenchmark (floorName.toRawUTF8(), scalarFloor);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    // Called after every benchmark has run, so the maps hold all the results.
    reporter.printRatios();
    return 0;
}
