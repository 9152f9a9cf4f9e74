// Throws arbitrary bytes at the saved-state restore. Besides the sanitizers' own checks, every
// input must leave all four parameters finite and in range, the processor's stored amounts in
// step with them, and what it then saves must load again to the same settings and bytes.

#include "FrameworkCompat.h"
#include "PluginProcessor.h"
#include "Parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    KTSorvaneAudioProcessor* processor = nullptr;

    void fail (const char* what, int index, float value)
    {
        std::fprintf (stderr, "state fuzzer: %s (parameter %d, value %g)\n", what, index, (double) value);
        std::abort();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Kept for the whole run and never destroyed: libFuzzer leaves through exit(), and static
    // destructors would then tear the framework down in the wrong order.
    static auto* juceContext = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceContext);
    processor = new KTSorvaneAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    processor->setStateInformation (data, static_cast<int> (size));

    const std::array<const juce::String*, 4> ids { &lowCleanID, &midCleanID, &highCleanID, &mixID };

    for (int i = 0; i < 4; ++i)
    {
        const auto v = processor->valueTreeState.getRawParameterValue (*ids[(size_t) i])->load();

        if (! std::isfinite (v) || v < 0.0f || v > 100.0f)
            fail ("parameter out of range", i, v);

        if (! FrameworkCompat::exactlyEqual (processor->getStoredAmount (i), v))
            fail ("stored amount differs from the parameter", i, processor->getStoredAmount (i));
    }

    // What was restored must save again without trouble.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    if (saved.getSize() < 9)
        fail ("saved state too short", -1, (float) saved.getSize());

    // And what is saved loads again, with the same settings, and saves the same bytes.
    if (KTSorvaneAudioProcessor::readStateXml (saved.getData(), static_cast<int> (saved.getSize())) == nullptr)
        fail ("the saved state is refused when loaded", -1, (float) saved.getSize());

    static auto* reloaded = new KTSorvaneAudioProcessor();
    reloaded->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (int i = 0; i < 4; ++i)
        if (! FrameworkCompat::exactlyEqual (reloaded->getStoredAmount (i), processor->getStoredAmount (i)))
            fail ("the saved state loads with another value", i, reloaded->getStoredAmount (i));

    juce::MemoryBlock savedAgain;
    reloaded->getStateInformation (savedAgain);

    if (savedAgain != saved)
        fail ("the saved state saves different bytes", -1, (float) savedAgain.getSize());

    return 0;
}
