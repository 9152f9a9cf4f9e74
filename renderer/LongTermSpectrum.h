#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace Render
{
    /** The average power spectrum of a whole signal, for the response plot: Hann-windowed frames
        that overlap by half, their power averaged over time and over the channels. */
    class LongTermSpectrum final
    {
    public:
        /** Frames are long enough for bins of at most 1.5 Hz up to 192 kHz: a band a sixth of
            an octave wide at 60 Hz then spans several bins, wider than a sine's spread. */
        LongTermSpectrum (double sampleRate, int numChannels);

        /** Adds one block; blocks of any length follow on from each other. */
        void add (const juce::AudioBuffer<float>& block);

        /** Analyses what is left over when the signal was shorter than one frame. */
        void finish();

        /** Power in a band 1 / bandsPerOctave octave wide centred on the frequency, in dB
            relative to a full-scale sine: a sine of amplitude a at the centre reads 20 log10 a.
            The band's edges are smooth (see the code). Returns minimumDb when there is nothing
            to measure. */
        double getBandLevelDb (double frequency, double bandsPerOctave) const;

        int getNumFrames() const noexcept       { return numFrames; }
        double getBinWidth() const noexcept     { return sampleRate / fft.getSize(); }

        static constexpr double minimumDb = -200.0;

    private:
        void analyseFrames (int numValidSamples);
        double powerAt (double bin) const;

        double sampleRate;
        juce::dsp::FFT fft;
        std::vector<float> window;
        std::vector<std::vector<float>> frames;    // per channel, one frame of the newest samples
        int numFramed = 0;
        std::vector<float> work;
        std::vector<double> power;                 // one-sided power per bin, summed over frames
        int numFrames = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LongTermSpectrum)
    };
}
