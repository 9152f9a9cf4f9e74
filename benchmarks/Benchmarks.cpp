/*
 * Times processBlock on a stereo demo mix at several block sizes, with and without one parameter
 * moving per block, beside two references, PlainLoop and ScalarFloor, built from the same rate,
 * Clean and Mix amounts. Before anything is timed, main renders the whole mix through each of them
 * and quits with 1 unless all match the plain loop bit for bit. Each timed run feeds consecutive
 * stretches of the mix and adds per_frame and realtime counters. RatioReporter collects per_frame
 * as runs are reported, and printRatios then sets each row against processBlock at 512 and both
 * references.
 */
#include "DemoSignal.h"
#include "FrameworkCompat.h"
#include "Parameters.h"
#include "PlainLoop.h"
#include "Renderer.h"
#include "ScalarFloor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <unistd.h>

namespace
{
    // The processor from makeProcessor and both references are built from these three values,
    // which is what lets their outputs be compared bit for bit.
    constexpr double sampleRate = 48000.0;
    constexpr float cleanAmount = 50.0f;
    constexpr float mixAmount = 100.0f;

    // Hosts run plug-ins in blocks from 16 samples (tracking) to 2048 (mixdown); 512 is where the
    // references are measured and what every other size is compared with.
    constexpr int referenceBlockSize = 512;
    // processBlock is checked and timed at every size in blockSizes; the run with a parameter
    // change per block uses only changingBlockSizes.
    const std::vector<int> blockSizes { 16, 32, 64, 128, 512, 2048 };
    const std::vector<int> changingBlockSizes { 32, 512 };

    // These are registered benchmark names and also the keys printRatios looks up with "/512"
    // appended, so a rename here changes both together.
    const std::string constantName { "processBlock/constant" };
    const std::string plainLoopName { "plainLoop" };
    const std::string floorName { "scalarFloor" };

    /** The demo mix: music-like input that keeps the detectors above their thresholds. */
    const juce::AudioBuffer<float>& getInput()
    {
        static const auto demo = Render::makeDemoSignal();
        return demo;
    }

    // Copies whole block number index of the demo input, wrapping modulo the count of whole blocks
    // it holds. For example, with 10000 input samples and blocks of 512, numBlocks is 19 and index
    // 20 starts at sample 512; samples past the last whole block are never used.
    void loadBlock (juce::AudioBuffer<float>& block, int index)
    {
        const auto blockSize = block.getNumSamples();
        const auto numBlocks = getInput().getNumSamples() / blockSize;
        const auto start = (index % numBlocks) * blockSize;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, getInput(), ch, start, blockSize);
    }

    /** The way a host sets a parameter. */
    void setParameter (juce::AudioProcessor& processor, const juce::String& parameterID, float value)
    {
        // The ID must name one of the processor's parameters: the result is dereferenced without a
        // null test.
        auto* parameter = Render::findParameter (processor, parameterID);
        // setValueNotifyingHost takes a normalised 0 to 1 value, so the plain amount is converted
        // through the parameter's own range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    std::unique_ptr<juce::AudioProcessor> makeProcessor (int blockSize)
    {
        // Every instance goes through the same steps in the same order (parameters, then rate and
        // size, then prepareToPlay), so each checked or timed processor starts from the same
        // state.
        std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };

        for (const auto* id : { &lowCleanID, &midCleanID, &highCleanID })
            setParameter (*processor, *id, cleanAmount);

        setParameter (*processor, mixID, mixAmount);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    PlainLoop makePlainLoop()   { return PlainLoop (sampleRate, { cleanAmount, cleanAmount, cleanAmount }, mixAmount); }
    ScalarFloor makeFloor()     { return ScalarFloor (sampleRate, { cleanAmount, cleanAmount, cleanAmount }, mixAmount); }

    /** Each block one parameter moves: low, mid, high, mix in turn, each by a small step and
        back again on its next turn. The parameters are looked up once, as a host's wrapper
        holds them, so only what the plug-in does with a change is timed. */
    class ParameterMover final
    {
    public:
        explicit ParameterMover (juce::AudioProcessor& processor)
        {
            const std::array<const juce::String*, 4> ids { &lowCleanID, &midCleanID, &highCleanID, &mixID };

            for (size_t i = 0; i < ids.size(); ++i)
                parameters[i] = Render::findParameter (processor, *ids[i]);
        }

        // Cycles low, mid, high, mix by blockIndex % 4 and alternates away and back by (blockIndex
        // / 4) % 2. For example, block 0 sets low to 50.5, block 3 sets mix to 99.5, block 4
        // returns low to 50 and block 7 returns mix to 100, so each parameter moves once every
        // four blocks.
        void changeOne (int blockIndex)
        {
            const auto which = static_cast<size_t> (blockIndex % 4);
            const auto away = (blockIndex / 4) % 2 == 0;
            const auto base = which < 3 ? cleanAmount : mixAmount;
            const auto value = away ? (which < 3 ? base + 0.5f : base - 0.5f) : base;
            parameters[which]->setValueNotifyingHost (parameters[which]->convertTo0to1 (value));
        }

    private:
        std::array<juce::RangedAudioParameter*, 4> parameters {};
    };

    void addCounters (benchmark::State& state, int blockSize)
    {
        using Counter = benchmark::Counter;
        // Samples per channel over all iterations, which is the count of stereo frames processed.
        const auto frames = static_cast<double> (state.iterations()) * blockSize;

        // Rates over the CPU time of this one thread. per_frame is the time per stereo frame
        // (shown as e.g. "35ns"); realtime is seconds of 48 kHz audio per second of one core
        // (shown as e.g. "600/s").
        state.counters["per_frame"] = Counter (frames, Counter::kIsRate | Counter::kInvert);
        state.counters["realtime"] = Counter (frames / sampleRate, Counter::kIsRate);
    }

    //==============================================================================
    /** processBlock on the demo mix in blocks of range(0) samples; with changeParameters, one
        parameter moves before each block, the way host automation arrives. */
    void processBlockRun (benchmark::State& state, bool changeParameters)
    {
        const auto blockSize = static_cast<int> (state.range (0));
        auto processor = makeProcessor (blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        ParameterMover mover { *processor };
        // index rises every block, so the processor sees consecutive stretches of the mix, and the
        // mover steps through the parameters in turn.
        auto index = 0;

        for (auto _ : state)
        {
            if (changeParameters)
                mover.changeOne (index);

            loadBlock (block, index++);
            processor->processBlock (block, midi);
            // These stop the compiler from discarding processing whose output nothing else reads.
            benchmark::DoNotOptimize (block.getWritePointer (0));
            benchmark::ClobberMemory();
        }

        addCounters (state, blockSize);
    }

    // The factory is a template argument, so one function serves both references; unlike
    // processBlockRun, no parameter ever changes.
    template <typename Reference, Reference (*make)()>
    void referenceRun (benchmark::State& state)
    {
        const auto blockSize = static_cast<int> (state.range (0));
        auto reference = make();
        juce::AudioBuffer<float> block (2, blockSize);
        auto index = 0;

        for (auto _ : state)
        {
            loadBlock (block, index++);
            reference.process (block);
            benchmark::DoNotOptimize (block.getWritePointer (0));
            benchmark::ClobberMemory();
        }

        addCounters (state, blockSize);
    }

    //==============================================================================
    /** A comparison is only fair if a reference does the processor's work: processBlock at
        every block size that is timed, and both references, run the whole demo mix and must
        give the same output bit for bit. Run once, before anything is timed. */
    bool referencesMatchProcessor()
    {
        // Rounded down to a multiple of 2048, the largest block size, so every size in blockSizes
        // divides it and no block reads past the input. For example, 100000 samples give 98304.
        const auto length = getInput().getNumSamples() / 2048 * 2048;
        // Processes the mix block by block in place in a scratch buffer and gathers the blocks
        // into one output the length of the mix.
        const auto render = [length] (int blockSize, auto&& process)
        {
            juce::AudioBuffer<float> output (2, length), block (2, blockSize);

            for (int start = 0; start < length; start += blockSize)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, getInput(), ch, start, blockSize);

                process (block);

                for (int ch = 0; ch < 2; ++ch)
                    output.copyFrom (ch, start, block, ch, 0, blockSize);
            }

            return output;
        };

        const auto differingSamples = [length] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
        {
            auto count = 0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    count += FrameworkCompat::exactlyEqual (a.getSample (ch, i), b.getSample (ch, i)) ? 0 : 1;

            return count;
        };

        // The plain loop at 512 gives the expected output. Each processBlock size gets a fresh
        // processor, so no filter state carries over from an earlier size.
        auto plainLoop = makePlainLoop();
        const auto expected = render (referenceBlockSize, [&] (auto& block) { plainLoop.process (block); });
        auto floor = makeFloor();
        auto allSame = true;

        const auto report = [&] (const juce::String& what, int differing)
        {
            // One differing comparison makes allSame false for good, and then nothing is timed.
            allSame = allSame && differing == 0;
            std::cout << "  " << what.paddedRight (' ', 32) << (differing == 0 ? "same output" : "DIFFERS in " + juce::String (differing) + " samples") << "\n";
        };

        std::cout << "Bit for bit against the plain loop over " << length << " frames of the demo mix:\n";
        report (floorName, differingSamples (expected, render (referenceBlockSize, [&] (auto& block) { floor.process (block); })));

        for (const auto blockSize : blockSizes)
        {
            auto processor = makeProcessor (blockSize);
            juce::MidiBuffer midi;
            report ("processBlock, blocks of " + juce::String (blockSize),
                    differingSamples (expected, render (blockSize, [&] (auto& block) { processor->processBlock (block, midi); })));
        }

        std::cout << (allSame ? "\n" : "A reference differs: the comparison would be unfair.\n");
        return allSame;
    }

    /** The console report, then a summary of the time per frame, each row also as a multiple of
        processBlock's at 512 and of the two references'. With repetitions the summary uses their
        medians, otherwise the fastest run. */
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        // Colour is used only when stdout is a terminal, so output sent to a file carries no
        // escape codes.
        RatioReporter()
            : ConsoleReporter (isatty (fileno (stdout)) != 0 ? OO_ColorTabular : OO_Tabular)
        {
        }

        void ReportRuns (const std::vector<Run>& runs) override
        {
            // The library's own table comes first. Runs with an error or without a per_frame
            // counter are left out of the summary.
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                const auto counter = run.counters.find ("per_frame");

                if (run.error_occurred || counter == run.counters.end())
                    continue;

                const auto name = run.run_name.str();
                const auto seconds = counter->second.value;

                // Names are kept in the order first seen, so summary rows follow registration
                // order.
                if (std::find (order.begin(), order.end(), name) == order.end())
                    order.push_back (name);

                // Median aggregates appear only when repetitions are requested; without them, the
                // fastest iteration run of each name is kept.
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    medians[name] = seconds;
                else if (run.run_type == Run::RT_Iteration && (fastest.count (name) == 0 || seconds < fastest[name]))
                    fastest[name] = seconds;
            }
        }

        void printRatios() const
        {
            // Any median at all switches the whole summary to medians.
            const auto& results = medians.empty() ? fastest : medians;
            const auto find = [&results] (const std::string& name)
            {
                // Bases are the 512-sample row of each name. A missing base gives 0, and that
                // column prints "-".
                const auto found = results.find (name + "/" + std::to_string (referenceBlockSize));
                return found != results.end() ? found->second : 0.0;
            };

            const std::array<std::pair<const char*, double>, 3> bases { { { "x block 512", find (constantName) },
                                                                         { "x plain loop", find (plainLoopName) },
                                                                         { "x floor", find (floorName) } } };
            auto& out = GetOutputStream();
            out << "\n" << (medians.empty() ? "Fastest run" : "Median") << " of each, 48 kHz stereo, time per stereo frame:\n";
            out << juce::String().paddedRight (' ', 40) << "      ns   x real time";

            for (const auto& [label, _] : bases)
                out << juce::String (label).paddedLeft (' ', 14);

            out << "\n";

            for (const auto& name : order)
            {
                const auto found = results.find (name);

                if (found == results.end())
                    continue;

                const auto seconds = found->second;
                out << "  " << juce::String (name).paddedRight (' ', 38)
                    << juce::String (seconds * 1.0e9, 2).paddedLeft (' ', 8)
                    << juce::String (juce::roundToInt (1.0 / (seconds * sampleRate))).paddedLeft (' ', 14);

                for (const auto& [_, base] : bases)
                    out << (base > 0.0 ? juce::String (seconds / base, 2) : juce::String ("-")).paddedLeft (' ', 14);

                out << "\n";
            }
        }

    private:
        std::map<std::string, double> fastest, medians;
        std::vector<std::string> order; // as registered
    };
}

int main (int argc, char** argv)
{
    // Keeps the framework initialised for the whole of main, around every processor created here.
    juce::ScopedJuceInitialiser_GUI juceContext;

    benchmark::Initialize (&argc, argv);

    // Initialize takes out the flags the library knows; anything left over is reported and ends
    // the program.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (! referencesMatchProcessor())
        return 1;

    // Registered first, so the processBlock rows lead the summary. Each Arg adds one run named
    // with its size, such as "processBlock/constant/16".
    auto* constant = benchmark::RegisterBenchmark (constantName.c_str(), processBlockRun, false);
    auto* changing = benchmark::RegisterBenchmark ("processBlock/oneChangePerBlock", processBlockRun, true);

    for (const auto blockSize : blockSizes)
        constant->Arg (blockSize);

    for (const auto blockSize : changingBlockSizes)
        changing->Arg (blockSize);

    benchmark::RegisterBenchmark (plainLoopName.c_str(), referenceRun<PlainLoop, makePlainLoop>)->Arg (32)->Arg (referenceBlockSize);
    benchmark::RegisterBenchmark (floorName.c_str(), referenceRun<ScalarFloor, makeFloor>)->Arg (32)->Arg (referenceBlockSize);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    return 0;
}
