#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Render
{
    constexpr double demoSampleRate = 48000.0;

    /** A few seconds of a muddy stereo mix at 48 kHz: a bass line and a swelling low-mid pad
        over quiet noise, the kind of build-up Sorvane is made to clear. The same samples every
        time, so renders of it can be compared. */
    juce::AudioBuffer<float> makeDemoSignal();
}
