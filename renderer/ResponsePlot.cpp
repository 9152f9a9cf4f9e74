/*
 * Draws the cleaning filters' combined response in an upper panel and, when both spectra are
 * given, the input and output long-term spectra in a lower panel, then saves the picture as PNG.
 * The constructor sets the lower panel's dB range from the louder spectrum before anything is
 * drawn. draw() paints background, frequency grids, band markers, spectra, response curve and
 * header in that order, so later layers sit on top of earlier ones. Every drawing method maps
 * frequency and dB to pixels through Geometry, which uses a log scale across and a linear dB scale
 * down each panel. writePng returns an empty string on success and an error message otherwise.
 */
#include "ResponsePlot.h"
#include "FrameworkCompat.h"

#include <cmath>

namespace Render
{
    namespace
    {
        // Index b here is also the filter index passed to getFilterGainDb and the name in
        // bandNames, so the three arrays must stay in the same order.
        constexpr std::array<double, 3> bandFrequencies { 60.0, 250.0, 500.0 };
        constexpr std::array<const char*, 3> bandNames { "Low", "Mid", "High" };
        // Paired by index with content.amounts[0..3] when the header is built.
        constexpr std::array<const char*, 4> amountNames { "Low Clean", "Mid Clean", "High Clean", "Mix" };

        // Placed between the fields of the title and subtitle.
        const juce::String separator { juce::CharPointer_UTF8 ("  \xc2\xb7  ") };
        const juce::String minusSign { juce::CharPointer_UTF8 ("\xe2\x88\x92") };

        /** DejaVu Sans when it is installed, so the picture looks the same on every machine;
            otherwise the framework's own choice of sans-serif face. */
        juce::Font plotFont (float height, bool bold = false)
        {
            // Static, so the installed typefaces are searched only on the first call; later calls
            // reuse the chosen name.
            static const auto name = juce::Font::findAllTypefaceNames().contains ("DejaVu Sans")
                                         ? juce::String ("DejaVu Sans")
                                         : juce::Font::getDefaultSansSerifFontName();
            const auto style = bold ? juce::Font::bold : juce::Font::plain;

            return FrameworkCompat::legacyFont (name, height, style);
        }

        // Measures the laid-out glyphs, with whitespace included in the box, so the legend can
        // place the next entry right after this caption.
        float textWidth (const juce::Font& font, const juce::String& text)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, text, 0.0f, 0.0f);
            return glyphs.getBoundingBox (0, -1, true).getWidth();
        }

        /** Negative numbers with a real minus sign, which lines up with the digits. */
        juce::String signedText (double value, int decimals)
        {
            const auto magnitude = juce::String (std::abs (value), decimals);
            // The sign is added only when the rounded magnitude has a nonzero digit, so -0.04 with
            // one decimal reads "0.0" rather than a negative zero, while -3 with none reads as the
            // minus sign followed by "3".
            return (value < 0.0 && magnitude.containsAnyOf ("123456789") ? minusSign : juce::String()) + magnitude;
        }

        juce::String percentText (float value)
        {
            // 12.5 gives "12.50", then "12.5 %"; 100 gives "100.00", then "100.", then "100 %".
            // The dot check keeps zeros from being trimmed off a whole number that has no dot.
            auto text = juce::String (value, 2);

            if (text.containsChar ('.'))
                text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

            return text + " %";
        }

        juce::String frequencyText (double frequency)
        {
            // 1000 gives "1k" and 20000 gives "20k"; values from 1000 up are rounded to whole
            // kilohertz, so 1500 gives "2k". Values below 1000 are rounded to whole hertz.
            return frequency >= 1000.0 ? juce::String (juce::roundToInt (frequency / 1000.0)) + "k"
                                       : juce::String (juce::roundToInt (frequency));
        }

        /** A short stroke in the curve's colour, then the caption. Returns where it ends. */
        float drawLegendEntry (juce::Graphics& g, float x, float y, juce::Colour colour, const juce::String& caption)
        {
            g.setColour (colour);
            // The stroke is 18 px long and 3 px high, set 7 px down so it sits level with the
            // middle of the 17 px caption row.
            g.fillRoundedRectangle (x, y + 7.0f, 18.0f, 3.0f, 1.5f);

            const auto font = plotFont (13.0f);
            const auto width = textWidth (font, caption);
            g.setFont (font);
            g.setColour (PlotColours::text);
            g.drawText (caption, juce::Rectangle<float> (x + 24.0f, y, width + 4.0f, 17.0f), juce::Justification::centredLeft, false);
            // The caption starts 24 px right of x, and the next entry starts 18 px after the
            // caption ends.
            return x + 24.0f + width + 18.0f;
        }

        double highestLevel (const LongTermSpectrum& spectrum, double nyquist)
        {
            // Starting at the spectrum's floor means a silent spectrum reports that floor, never
            // anything lower.
            auto highest = LongTermSpectrum::minimumDb;

            // Samples the spectrum in 2% frequency steps, from minFrequency up to the lower of
            // maxFrequency and Nyquist, and keeps the highest band level found.
            for (auto f = ResponsePlot::minFrequency; f <= juce::jmin (ResponsePlot::maxFrequency, nyquist); f *= 1.02)
                highest = juce::jmax (highest, spectrum.getBandLevelDb (f, ResponsePlot::spectrumBandsPerOctave));

            return highest;
        }
    }

    //==============================================================================
    float ResponsePlot::Geometry::xForFrequency (double frequency) const
    {
        // The frequency's log position between minFrequency and maxFrequency: 0 at the left edge,
        // 1 at the right edge, 0.5 at their geometric mean.
        const auto proportion = std::log (frequency / minFrequency) / std::log (maxFrequency / minFrequency);
        return responseArea.getX() + static_cast<float> (proportion) * responseArea.getWidth();
    }

    double ResponsePlot::Geometry::frequencyForX (float x) const
    {
        const auto proportion = static_cast<double> ((x - responseArea.getX()) / responseArea.getWidth());
        // The inverse of xForFrequency, so frequencyForX (xForFrequency (f)) gives f back.
        return minFrequency * std::pow (maxFrequency / minFrequency, proportion);
    }

    float ResponsePlot::Geometry::yForGainDb (double gainDb) const
    {
        // gainTopDb maps to the top edge and gainBottomDb to the bottom; gains outside that range
        // land outside the panel.
        const auto proportion = (gainTopDb - gainDb) / (gainTopDb - gainBottomDb);
        return responseArea.getY() + static_cast<float> (proportion) * responseArea.getHeight();
    }

    float ResponsePlot::Geometry::yForLevelDb (double levelDb) const
    {
        const auto proportion = (levelTopDb - levelDb) / (levelTopDb - levelBottomDb);
        return spectrumArea.getY() + static_cast<float> (proportion) * spectrumArea.getHeight();
    }

    //==============================================================================
    ResponsePlot::ResponsePlot (const PlotContent& c)
        : content (c)
    {
        // Without both spectra, levelTopDb and levelBottomDb keep their default values.
        if (content.input != nullptr && content.output != nullptr)
        {
            // The louder spectrum's peak sits under the top line, rounded up to 10 dB.
            const auto nyquist = content.sampleRate / 2.0;
            const auto highest = juce::jmax (highestLevel (*content.input, nyquist), highestLevel (*content.output, nyquist));
            // A peak of -23.4 dB gives ceil (-2.34) = -2, so the top line is -20 dB; the limit
            // keeps the top between -60 and 0 dB, and the panel always spans 80 dB.
            geometry.levelTopDb = juce::jlimit (-60.0, 0.0, 10.0 * std::ceil (highest / 10.0));
            geometry.levelBottomDb = geometry.levelTopDb - 80.0;
        }
    }

    double ResponsePlot::getFilterGainDb (double frequency, int band) const
    {
        // Multiplies linear magnitudes, so the dB result is the sum of each filter's cut. A band
        // below 0 combines all three filters; otherwise only that band counts. Missing filters are
        // skipped, and with none the result is 0 dB.
        auto gain = 1.0;

        for (int b = 0; b < 3; ++b)
            if ((band < 0 || band == b) && content.cleanFilters[(size_t) b] != nullptr)
                gain *= content.cleanFilters[(size_t) b]->getMagnitudeForFrequency (frequency, content.sampleRate);

        // A zero gain becomes -200 dB rather than minus infinity.
        return juce::Decibels::gainToDecibels (gain, -200.0);
    }

    //==============================================================================
    void ResponsePlot::drawHeader (juce::Graphics& g) const
    {
        juce::String title ("Sorvane");

        // Each amount name is followed by its percentage, with separators between the fields.
        for (size_t i = 0; i < amountNames.size(); ++i)
            title << separator << amountNames[i] << " " << percentText (content.amounts[i]);

        g.setColour (PlotColours::text);
        g.setFont (plotFont (19.0f, true));
        g.drawText (title, juce::Rectangle<float> (geometry.responseArea.getX(), 12.0f, 900.0f, 24.0f),
                    juce::Justification::centredLeft, true);

        // Seconds are lengthInSamples over sampleRate. The rate is shown in kHz with trailing
        // zeros trimmed: 44100 gives "44.1" and 48000 gives "48".
        const auto seconds = static_cast<double> (content.lengthInSamples) / content.sampleRate;
        const auto subtitle = content.sourceName + separator + juce::String (content.sampleRate / 1000.0, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
                            + " kHz" + separator + (content.numChannels == 1 ? "mono" : "stereo")
                            + separator + juce::String (seconds, 1) + " s";
        g.setColour (PlotColours::dimText);
        g.setFont (plotFont (13.0f));
        g.drawText (subtitle, juce::Rectangle<float> (geometry.responseArea.getX(), 36.0f, 900.0f, 18.0f),
                    juce::Justification::centredLeft, true);

        // Each legend line sits 21 px above the panel it describes.
        const auto captionY = [] (juce::Rectangle<float> area) { return area.getY() - 21.0f; };
        auto x = geometry.responseArea.getX();
        // The response entry stands alone on its own line, so its end position is not needed; the
        // spectrum entries chain x from one to the next.
        drawLegendEntry (g, x, captionY (geometry.responseArea), PlotColours::response, "Cleaning filters, combined (dB)");

        if (content.input != nullptr)
        {
            x = drawLegendEntry (g, x, captionY (geometry.spectrumArea), PlotColours::input, "Input");
            x = drawLegendEntry (g, x, captionY (geometry.spectrumArea), PlotColours::output, "Output");
            g.setColour (PlotColours::dimText);
            g.setFont (plotFont (13.0f));
            // Starts 6 px left of where the last entry ended, pulling the caption nearer the
            // "Output" entry.
            g.drawText ("long-term spectrum, dB FS per 1/6 octave", juce::Rectangle<float> (x - 6.0f, captionY (geometry.spectrumArea), 400.0f, 17.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    void ResponsePlot::drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        g.setColour (PlotColours::panel);
        g.fillRect (area);

        // Decades 10 to 10000 with steps 1 to 9 give candidate lines from 10 Hz to 90 kHz; only
        // those inside the plotted range are drawn, and powers of ten get the major colour.
        for (auto decade = 10.0; decade <= 10000.0; decade *= 10.0)
        {
            for (int step = 1; step <= 9; ++step)
            {
                const auto f = decade * step;

                if (f < minFrequency || f > maxFrequency)
                    continue;

                const auto x = geometry.xForFrequency (f);
                g.setColour (step == 1 ? PlotColours::majorGrid : PlotColours::minorGrid);
                g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
            }
        }

        const auto nyquist = content.sampleRate / 2.0;

        // Above Nyquist the signal has no content, so that strip is dimmed with translucent
        // background.
        if (nyquist < maxFrequency)
        {
            g.setColour (PlotColours::background.withAlpha (0.7f));
            g.fillRect (area.withLeft (geometry.xForFrequency (nyquist)));
        }
    }

    void ResponsePlot::drawMarkers (juce::Graphics& g) const
    {
        const float dashes[] { 4.0f, 4.0f };
        const auto top = geometry.responseArea.getY();
        const auto bottom = geometry.spectrumArea.getBottom();

        for (size_t b = 0; b < bandFrequencies.size(); ++b)
        {
            // Rounded to a whole pixel, like the grid lines, so the dashes land on pixel columns.
            const auto x = static_cast<float> (juce::roundToInt (geometry.xForFrequency (bandFrequencies[b])));
            g.setColour (PlotColours::marker);
            // Drawn separately in each panel so the gap between the panels stays clear.
            g.drawDashedLine ({ x, top, x, geometry.responseArea.getBottom() }, dashes, 2, 1.0f);
            g.drawDashedLine ({ x, geometry.spectrumArea.getY(), x, bottom }, dashes, 2, 1.0f);

            // The band's own cut at its centre, as the processor designed it.
            const auto depth = getFilterGainDb (bandFrequencies[b], static_cast<int> (b));
            g.setFont (plotFont (11.0f));
            g.setColour (PlotColours::dimText);
            g.drawText (juce::String (bandNames[b]) + " " + frequencyText (bandFrequencies[b]) + " Hz",
                        juce::Rectangle<float> (x + 4.0f, top + 1.0f, 90.0f, 13.0f), juce::Justification::centredLeft, false);
            g.setColour (PlotColours::text);
            g.drawText (signedText (depth, 1) + " dB", juce::Rectangle<float> (x + 4.0f, top + 13.0f, 90.0f, 13.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    void ResponsePlot::drawResponse (juce::Graphics& g) const
    {
        const auto area = geometry.responseArea;

        g.setFont (plotFont (11.0f));

        // A line every 3 dB; multiples of 6 dB get the major colour and a label, and 0 dB gets its
        // own colour.
        for (auto db = gainTopDb; db >= gainBottomDb; db -= 3.0)
        {
            const auto y = juce::roundToInt (geometry.yForGainDb (db));
            const auto labelled = FrameworkCompat::exactlyEqual (std::fmod (db, 6.0), 0.0);
            g.setColour (FrameworkCompat::exactlyEqual (db, 0.0) ? PlotColours::zeroLine : (labelled ? PlotColours::majorGrid : PlotColours::minorGrid));
            g.drawHorizontalLine (y, area.getX(), area.getRight());

            if (labelled)
            {
                g.setColour (PlotColours::dimText);
                g.drawText (signedText (db, 0), juce::Rectangle<float> (0.0f, (float) y - 7.0f, area.getX() - 8.0f, 14.0f),
                            juce::Justification::centredRight, false);
            }
        }

        // Stops at the right edge or at 0.999 of Nyquist, whichever comes first, so the filters
        // are never evaluated at or beyond Nyquist.
        const auto lastX = juce::jmin (area.getRight(), geometry.xForFrequency (content.sampleRate / 2.0 * 0.999));
        juce::Path curve;

        for (auto x = area.getX(); x <= lastX; x += 1.0f)
        {
            // One point per pixel. Deep cuts, including the -200 dB floor, are held at 6 dB below
            // the panel, so they fall just outside it and are clipped away.
            const auto y = geometry.yForGainDb (juce::jmax (gainBottomDb - 6.0, getFilterGainDb (geometry.frequencyForX (x))));

            if (FrameworkCompat::exactlyEqual (x, area.getX()))
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }

        // The path is empty when lastX lies left of the panel.
        if (curve.isEmpty())
            return;

        // Closing the fill along the 0 dB line shades only the region between the curve and 0 dB.
        const auto zeroY = geometry.yForGainDb (0.0);
        auto fill = curve;
        fill.lineTo (curve.getCurrentPosition().withY (zeroY));
        fill.lineTo (area.getX(), zeroY);
        fill.closeSubPath();

        // The clip is restored when this object goes out of scope at the end of the method.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area.toNearestInt());
        g.setColour (PlotColours::response.withAlpha (0.14f));
        g.fillPath (fill);
        g.setColour (PlotColours::response);
        g.strokePath (curve, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void ResponsePlot::drawSpectra (juce::Graphics& g) const
    {
        const auto area = geometry.spectrumArea;

        g.setFont (plotFont (11.0f));

        // With a top of -20 dB, this draws lines from -20 to -100 dB, nine in all.
        for (auto db = geometry.levelTopDb; db >= geometry.levelBottomDb; db -= 10.0)
        {
            const auto y = juce::roundToInt (geometry.yForLevelDb (db));
            g.setColour (PlotColours::majorGrid);
            g.drawHorizontalLine (y, area.getX(), area.getRight());
            g.setColour (PlotColours::dimText);
            g.drawText (signedText (db, 0), juce::Rectangle<float> (0.0f, (float) y - 7.0f, area.getX() - 8.0f, 14.0f),
                        juce::Justification::centredRight, false);
        }

        if (content.input == nullptr || content.output == nullptr)
            return;

        // Spectra run to Nyquist itself and are sampled every 2 px.
        const auto lastX = juce::jmin (area.getRight(), geometry.xForFrequency (content.sampleRate / 2.0));

        const auto makeCurve = [&] (const LongTermSpectrum& spectrum)
        {
            juce::Path curve;

            for (auto x = area.getX(); x <= lastX; x += 2.0f)
            {
                const auto level = spectrum.getBandLevelDb (geometry.frequencyForX (x), spectrumBandsPerOctave);
                // Levels are held at 10 dB below the panel so silent bands drop out of sight
                // rather than off to extreme coordinates.
                const auto y = geometry.yForLevelDb (juce::jmax (geometry.levelBottomDb - 10.0, level));

                if (FrameworkCompat::exactlyEqual (x, area.getX()))
                    curve.startNewSubPath (x, y);
                else
                    curve.lineTo (x, y);
            }

            return curve;
        };

        // Takes the path by value, so closing it for the fill leaves the open curve intact for
        // stroking.
        const auto fillUnder = [&] (juce::Path curve, juce::Colour colour)
        {
            if (curve.isEmpty())
                return;

            // The fill reaches 2 px below the panel, so the clip hides its lower edge.
            curve.lineTo (curve.getCurrentPosition().withY (area.getBottom() + 2.0f));
            curve.lineTo (area.getX(), area.getBottom() + 2.0f);
            curve.closeSubPath();
            g.setColour (colour);
            g.fillPath (curve);
        };

        const auto before = makeCurve (*content.input);
        const auto after = makeCurve (*content.output);
        const juce::PathStrokeType stroke (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area.toNearestInt());
        // Both fills go down before either stroke, so both outlines stay visible over both shaded
        // areas, with the output drawn on top.
        fillUnder (before, PlotColours::input.withAlpha (0.16f));
        fillUnder (after, PlotColours::output.withAlpha (0.14f));
        g.setColour (PlotColours::input);
        g.strokePath (before, stroke);
        g.setColour (PlotColours::output);
        g.strokePath (after, stroke);
    }

    //==============================================================================
    juce::Image ResponsePlot::draw() const
    {
        // An RGB image cleared at creation, sized by the plot's width and height.
        juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);

        g.fillAll (PlotColours::background);
        drawFrequencyGrid (g, geometry.responseArea);
        drawFrequencyGrid (g, geometry.spectrumArea);
        drawMarkers (g);
        drawSpectra (g);
        drawResponse (g);
        drawHeader (g);

        // Frequency labels under the lower panel.
        g.setFont (plotFont (11.0f));
        g.setColour (PlotColours::dimText);

        // The right-hand label is right-justified so it ends at its grid line and stays inside the
        // panel; only the minFrequency label carries " Hz".
        for (const auto f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            const auto x = geometry.xForFrequency (f);
            const auto justification = FrameworkCompat::exactlyEqual (f, maxFrequency) ? juce::Justification::centredRight : juce::Justification::centred;
            const auto labelArea = FrameworkCompat::exactlyEqual (f, maxFrequency) ? juce::Rectangle<float> (x - 40.0f, 0.0f, 40.0f, 14.0f)
                                                     : juce::Rectangle<float> (x - 20.0f, 0.0f, 40.0f, 14.0f);
            g.drawText (frequencyText (f) + (FrameworkCompat::exactlyEqual (f, minFrequency) ? " Hz" : ""), labelArea.withY (geometry.spectrumArea.getBottom() + 5.0f), justification, false);
        }

        for (const auto area : { geometry.responseArea, geometry.spectrumArea })
        {
            g.setColour (PlotColours::majorGrid);
            // Frames each panel 1 px outside its area so the frame does not cover the edge grid
            // lines.
            g.drawRect (area.expanded (1.0f), 1.0f);
        }

        return image;
    }

    juce::String ResponsePlot::writePng (const juce::File& destination, const juce::File& shownName) const
    {
        const auto failed = [&shownName] (const juce::String& why)
        {
            // Messages name shownName rather than destination, and add the reason only when there
            // is one.
            return "cannot write '" + shownName.getFullPathName() + "'" + (why.isEmpty() ? juce::String() : ": " + why);
        };

        // The image is drawn before the file is opened, so nothing is created if drawing throws.
        const auto image = draw();
        juce::FileOutputStream stream (destination);

        if (stream.failedToOpen())
            return failed (stream.getStatus().getErrorMessage());

        juce::PNGImageFormat png;

        if (! png.writeImageToStream (image, stream))
            return failed ({});

        // Flushing first means errors in data still held in the buffer show up in the status check
        // below.
        stream.flush();

        if (stream.getStatus().failed())
            return failed (stream.getStatus().getErrorMessage());

        // An empty string means the PNG was written.
        return {};
    }
}
