#pragma once

#include "LongTermSpectrum.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace Render
{
    /** The plot's colours, in one place. */
    namespace PlotColours
    {
        inline const juce::Colour background { 0xff12151a };
        inline const juce::Colour panel      { 0xff191d24 };
        inline const juce::Colour minorGrid  { 0xff21262e };
        inline const juce::Colour majorGrid  { 0xff2e353f };
        inline const juce::Colour zeroLine   { 0xff4b5463 };
        inline const juce::Colour text       { 0xffe9ecf0 };
        inline const juce::Colour dimText    { 0xff8a94a2 };
        inline const juce::Colour marker     { 0xff5d6675 };
        inline const juce::Colour response   { 0xfff2b705 };   // the yellow of the Clean knobs
        inline const juce::Colour input      { 0xff8c9bb0 };
        inline const juce::Colour output     { 0xff2fc8d8 };
    }

    /** What the plot shows. */
    struct PlotContent
    {
        /** The three bell cuts exactly as the processor runs them. */
        std::array<juce::dsp::IIR::Coefficients<float>::Ptr, 3> cleanFilters;
        double sampleRate = 48000.0;

        std::array<float, 4> amounts {};        // Low, Mid and High Clean and Mix, in percent
        juce::String sourceName;
        int numChannels = 0;
        juce::int64 lengthInSamples = 0;

        const LongTermSpectrum* input = nullptr;    // no spectra are drawn when these are null
        const LongTermSpectrum* output = nullptr;
    };

    /** A picture of what Sorvane does to a signal: the combined response of the three bell cuts
        above, the long-term spectrum of the input and the output below, on a shared logarithmic
        frequency axis from 20 Hz to 20 kHz. */
    class ResponsePlot final
    {
    public:
        static constexpr int width = 1000;
        static constexpr int height = 560;
        static constexpr double minFrequency = 20.0;
        static constexpr double maxFrequency = 20000.0;
        static constexpr double gainTopDb = 6.0;
        static constexpr double gainBottomDb = -30.0;
        static constexpr double spectrumBandsPerOctave = 6.0;

        /** Where values land in the picture; the tests use it to find the curves. */
        struct Geometry
        {
            juce::Rectangle<float> responseArea { 60.0f, 84.0f, 916.0f, 160.0f };
            juce::Rectangle<float> spectrumArea { 60.0f, 274.0f, 916.0f, 246.0f };
            double levelTopDb = 0.0;
            double levelBottomDb = -80.0;

            float xForFrequency (double frequency) const;
            double frequencyForX (float x) const;
            float yForGainDb (double gainDb) const;
            float yForLevelDb (double levelDb) const;
        };

        explicit ResponsePlot (const PlotContent& content);

        const Geometry& getGeometry() const noexcept     { return geometry; }

        /** The three bell cuts in series, in dB; the band alone when band is 0, 1 or 2. */
        double getFilterGainDb (double frequency, int band = -1) const;

        juce::Image draw() const;

        /** Writes the picture as a PNG; returns an error message naming shownName, or an empty
            string. */
        juce::String writePng (const juce::File& destination, const juce::File& shownName) const;

    private:
        void drawHeader (juce::Graphics&) const;
        void drawFrequencyGrid (juce::Graphics&, juce::Rectangle<float> area) const;
        void drawResponse (juce::Graphics&) const;
        void drawSpectra (juce::Graphics&) const;
        void drawMarkers (juce::Graphics&) const;

        PlotContent content;
        Geometry geometry;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponsePlot)
    };
}
