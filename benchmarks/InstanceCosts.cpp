// What one Sorvane instance costs a session: resident memory, the time to create and prepare it,
// and the time to create and paint its window, the first time in a process and again. Prints
// figures; nothing here passes or fails on them.

#include "PluginProcessor.h"
#include "EditorOwner.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <vector>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numInstances = 100;

    /** Resident memory of this process in bytes, or -1 where it is not measured. */
    long long residentBytes()
    {
       #if JUCE_LINUX
        std::ifstream statm ("/proc/self/statm");
        long long pages = 0, resident = 0;

        if (statm >> pages >> resident)
            return resident * static_cast<long long> (sysconf (_SC_PAGESIZE));
       #endif

        return -1;
    }

    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    /** Created, prepared and run for one block of silence, as a host does before playback. */
    std::unique_ptr<juce::AudioProcessor> makePreparedInstance()
    {
        std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    void measureInstances()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
        std::vector<double> times;

        // The first instance pays for what a process sets up once; it is shown on its own.
        const auto firstStart = Clock::now();
        instances.push_back (makePreparedInstance());
        const auto firstTime = millisecondsSince (firstStart);
        instances.back()->processBlock (block, midi);

        const auto before = residentBytes();

        for (int i = 1; i <= numInstances; ++i)
        {
            const auto start = Clock::now();
            instances.push_back (makePreparedInstance());
            times.push_back (millisecondsSince (start));

            block.clear();
            instances.back()->processBlock (block, midi);
        }

        const auto after = residentBytes();

        std::cout << "Instances, prepared at 48 kHz / 512:\n"
                  << "  create and prepare, first in the process  " << juce::String (firstTime * 1000.0, 1) << " us\n"
                  << "  create and prepare, median of " << numInstances << "         " << juce::String (median (times) * 1000.0, 1) << " us\n";

        if (before >= 0 && after >= 0)
            std::cout << "  resident memory per instance              " << juce::String ((double) (after - before) / numInstances / 1024.0, 1)
                      << " KiB (" << juce::String ((double) (after - before) / (1024.0 * 1024.0), 2) << " MiB over " << numInstances << " instances)\n";
        else
            std::cout << "  resident memory per instance              not measured on this platform\n";
    }

    void measureEditor()
    {
        auto processor = makePreparedInstance();
        std::cout << "Editor (700 x 400, drawn into an image, no display):\n";

        for (const auto* which : { "first", "second" })
        {
            const auto createStart = Clock::now();
            const auto editor = openEditor (*processor);
            const auto createTime = millisecondsSince (createStart);

            const auto paintStart = Clock::now();
            const auto firstPaint = editor->createComponentSnapshot (editor->getLocalBounds());
            const auto firstPaintTime = millisecondsSince (paintStart);

            const auto repaintStart = Clock::now();
            const auto repaint = editor->createComponentSnapshot (editor->getLocalBounds());
            const auto repaintTime = millisecondsSince (repaintStart);

            std::cout << "  " << which << " editor in the process: create " << juce::String (createTime, 2)
                      << " ms, first paint " << juce::String (firstPaintTime, 2)
                      << " ms, repaint " << juce::String (repaintTime, 2) << " ms\n";

            if (firstPaint.isNull() || repaint.isNull())
                std::cout << "  (the editor drew nothing)\n";
        }
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juceContext;
    measureInstances();
    measureEditor();
    return 0;
}
