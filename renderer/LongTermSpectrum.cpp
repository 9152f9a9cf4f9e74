#include "LongTermSpectrum.h"

#include <cmath>

namespace Render
{
    namespace
    {
        int chooseOrder (double sampleRate)
        {
            auto order = 10;

            while (order < 17 && sampleRate / (1 << order) > 1.5)
                ++order;

            return order;
        }
    }

    LongTermSpectrum::LongTermSpectrum (double rate, int numChannels)
        : sampleRate (rate),
          fft (chooseOrder (rate)),
          window (static_cast<size_t> (fft.getSize())),
          frames (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (fft.getSize()))),
          work (static_cast<size_t> (2 * fft.getSize())),
          power (static_cast<size_t> (fft.getSize() / 2 + 1))
    {
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(),
                                                                  juce::dsp::WindowingFunction<float>::hann, false);
    }

    void LongTermSpectrum::add (const juce::AudioBuffer<float>& block)
    {
        const auto size = fft.getSize();
        const auto numChannels = juce::jmin (block.getNumChannels(), static_cast<int> (frames.size()));

        for (int done = 0; done < block.getNumSamples();)
        {
            const auto count = juce::jmin (size - numFramed, block.getNumSamples() - done);

            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (block.getReadPointer (ch, done), count, frames[(size_t) ch].data() + numFramed);

            numFramed += count;
            done += count;

            if (numFramed == size)
            {
                analyseFrames (size);

                // Half overlap: the newer half starts the next frame.
                for (auto& frame : frames)
                    std::copy (frame.begin() + size / 2, frame.end(), frame.begin());

                numFramed = size / 2;
            }
        }
    }

    void LongTermSpectrum::finish()
    {
        if (numFrames == 0 && numFramed > 0)
            analyseFrames (numFramed);
    }

    void LongTermSpectrum::analyseFrames (int numValidSamples)
    {
        const auto size = fft.getSize();
        auto windowPower = 0.0;

        for (int i = 0; i < numValidSamples; ++i)
            windowPower += juce::square (static_cast<double> (window[(size_t) i]));

        if (windowPower <= 0.0)
            return;

        // By Parseval, the bins of a sine of amplitude a then add up to its mean power a^2 / 2,
        // whatever the window; a frame cut short is scaled for the samples it holds.
        const auto scale = 2.0 / (size * windowPower);

        for (auto& frame : frames)
        {
            std::fill (work.begin(), work.end(), 0.0f);

            for (int i = 0; i < numValidSamples; ++i)
                work[(size_t) i] = frame[(size_t) i] * window[(size_t) i];

            fft.performFrequencyOnlyForwardTransform (work.data(), true);

            for (size_t k = 0; k < power.size(); ++k)
                power[k] += scale * juce::square (static_cast<double> (work[k]));

            ++numFrames;
        }
    }

    /** Linear between the bins, so that a band narrower than a bin still reads the right
        density and a wide band adds up its bins. */
    double LongTermSpectrum::powerAt (double bin) const
    {
        const auto last = static_cast<double> (power.size() - 1);

        if (bin < 0.0 || bin > last)
            return 0.0;

        const auto below = static_cast<size_t> (bin);
        const auto above = juce::jmin (below + 1, power.size() - 1);
        const auto fraction = bin - static_cast<double> (below);
        return power[below] + fraction * (power[above] - power[below]);
    }

    double LongTermSpectrum::getBandLevelDb (double frequency, double bandsPerOctave) const
    {
        if (numFrames == 0 || frequency <= 0.0)
            return minimumDb;

        // A Gaussian weight over log frequency, one at the centre, with an equivalent width of
        // one band: a sine at the centre reads its level, noise reads the band's power, and a
        // lone sine fades out smoothly instead of ending in a step at a band edge.
        const auto sigma = 1.0 / std::sqrt (juce::MathConstants<double>::twoPi);  // in bands
        const auto reach = std::pow (2.0, 4.0 * sigma / bandsPerOctave);
        const auto centre = frequency / getBinWidth();
        const auto from = centre / reach;
        const auto to = centre * reach;
        const auto step = juce::jmin (1.0, (to - from) / 64.0);

        auto sum = 0.0;

        for (auto start = from; start < to; start += step)
        {
            const auto end = juce::jmin (to, start + step);
            const auto middle = 0.5 * (start + end);
            const auto bands = std::log2 (middle / centre) * bandsPerOctave / sigma;
            sum += (end - start) * std::exp (-0.5 * bands * bands) * powerAt (middle);
        }

        const auto meanPower = sum / numFrames;
        const auto fullScaleSinePower = 0.5;
        return meanPower > 0.0 ? juce::jmax (minimumDb, 10.0 * std::log10 (meanPower / fullScaleSinePower)) : minimumDb;
    }
}
