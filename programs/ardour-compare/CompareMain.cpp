// sorvane-compare: how far apart two audio files are over a stretch of time. The Ardour checks
// compare what Ardour exported against what sorvane-render made of the same dry audio.

#include "FrameworkCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
    // Options as parsed from the command line; each optional bound stays empty unless its flag was
    // given, and from defaults to the start of the files.
    struct Arguments
    {
        // Resolved against the working directory by parse; main loads them only after every
        // argument has been checked.
        juce::File actual, expected;
        double from = 0.0;
        // When empty, the stretch runs to the end of the shorter file.
        std::optional<double> to;
        std::optional<double> within;   // pass when the largest difference is at most this
        std::optional<double> apart;    // pass when the largest difference is at least this
    };

    const char* const usage =
        "usage: sorvane-compare ACTUAL EXPECTED [--from SECONDS] [--to SECONDS] [--within LEVEL] [--apart LEVEL]\n"
        "  Prints the largest and the RMS sample difference between the files over the stretch.\n"
        "  --within LEVEL  exit 1 unless the largest difference is at most LEVEL (full scale is 1)\n"
        "  --apart LEVEL   exit 1 unless the largest difference is at least LEVEL\n"
        "  Exit status: 0 when the conditions hold, 1 when not or a file is unreadable, 2 for a bad argument.\n";

    // Accepts only finite decimals of 0 or more: "2.5" and "1e-3" give their values, "-1" passes
    // the character check but is refused by the sign test, and "abc" or an empty string give no
    // value.
    std::optional<double> readNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.eE-+"))
            return {};

        const auto value = trimmed.getDoubleValue();
        return std::isfinite (value) && value >= 0.0 ? std::optional<double> (value) : std::nullopt;
    }

    // Returns an error message, or an empty string on success. Any argument starting with "--"
    // takes the next argument as its value, and the value is read before the option name is
    // checked, so "--bogus 3" reports an unknown option while "--bogus x" reports a missing
    // number. Other arguments are collected in order as the file names, actual first, then
    // expected.
    juce::String parse (const juce::StringArray& args, Arguments& result)
    {
        juce::StringArray files;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            if (! arg.startsWith ("--"))
            {
                files.add (arg);
                continue;
            }

            // An option given as the last argument has no value to consume.
            if (i + 1 >= args.size())
                return arg + " needs a value";

            const auto value = readNumber (args[++i]);

            if (! value)
                return arg + " needs a number of 0 or more, not '" + args[i] + "'";

            if (arg == "--from")         result.from = *value;
            else if (arg == "--to")      result.to = *value;
            else if (arg == "--within")  result.within = *value;
            else if (arg == "--apart")   result.apart = *value;
            else                         return "unknown option " + arg;
        }

        if (files.size() != 2)
            return "needs two files, got " + juce::String (files.size());

        // Checked only when --to was given; without it the end comes from the file length in main.
        if (result.to && *result.to <= result.from)
            return "--to must come after --from";

        result.actual = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
        result.expected = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
        return {};
    }

    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    // Gives no value when no registered format can open the file, when the read fails, or when the
    // length does not fit the int sizes that AudioBuffer uses.
    std::optional<Audio> load (juce::AudioFormatManager& formats, const juce::File& file)
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
            return {};

        Audio audio;
        audio.sampleRate = reader->sampleRate;
        audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

        // Reads the whole file from sample 0 into the buffer, which has already been sized to the
        // reader's channels and length.
        if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true))
            return {};

        return audio;
    }

    // Prints a linear level with nine decimals and its dBFS value; 0 is shown as -300.0 dBFS
    // instead of minus infinity, and 0.5 as -6.0 dBFS.
    juce::String levelText (double level)
    {
        return juce::String (level, 9) + " (" + juce::String (juce::Decibels::gainToDecibels (level, -300.0), 1) + " dBFS)";
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Arguments arguments;

    // A bad argument exits with 2 before any file is opened.
    if (const auto error = parse (args, arguments); error.isNotEmpty())
    {
        std::cerr << "sorvane-compare: " << error << "\n" << usage;
        return 2;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Both files are loaded before either is checked, and the loop below reports only the first
    // unreadable one, actual before expected.
    const auto actual = load (formats, arguments.actual);
    const auto expected = load (formats, arguments.expected);

    for (const auto& [audio, file] : { std::pair (&actual, arguments.actual), std::pair (&expected, arguments.expected) })
    {
        if (! *audio)
        {
            std::cerr << "sorvane-compare: cannot read " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    // Samples are compared index by index, so the rates must match and the channel counts must be
    // equal; nothing is resampled or remapped.
    if (! FrameworkCompat::exactlyEqual (actual->sampleRate, expected->sampleRate) || actual->samples.getNumChannels() != expected->samples.getNumChannels())
    {
        std::cerr << "sorvane-compare: the files differ in rate or channels (" << actual->sampleRate << " Hz, "
                  << actual->samples.getNumChannels() << " ch against " << expected->sampleRate << " Hz, "
                  << expected->samples.getNumChannels() << " ch)\n";
        return 1;
    }

    const auto rate = actual->sampleRate;
    // Files of different lengths are compared only over their common length.
    const auto length = juce::jmin (actual->samples.getNumSamples(), expected->samples.getNumSamples());
    // Seconds become sample indices by rounding: --from 1.5 at 48000 Hz gives start 72000, and
    // --to 2 gives end 96000.
    const auto start = (int) std::llround (arguments.from * rate);
    const auto end = arguments.to ? (int) std::llround (*arguments.to * rate) : length;

    // A --from at or past the common length, or a --to past it, ends up here and exits with 1.
    if (start >= end || end > length)
    {
        std::cerr << "sorvane-compare: the stretch " << arguments.from << " to " << (double) end / rate
                  << " s does not lie within both files (" << (double) length / rate << " s)\n";
        return 1;
    }

    double largest = 0.0, sumOfSquares = 0.0, peak = 0.0;
    // With identical files no difference exceeds 0, so the report points at the start of the
    // stretch on channel 1.
    int largestAt = start, largestChannel = 0;

    for (int ch = 0; ch < actual->samples.getNumChannels(); ++ch)
    {
        const auto* a = actual->samples.getReadPointer (ch);
        const auto* b = expected->samples.getReadPointer (ch);

        for (int i = start; i < end; ++i)
        {
            const auto difference = std::abs ((double) a[i] - (double) b[i]);
            sumOfSquares += difference * difference;
            // peak tracks only the expected file's largest absolute sample over the stretch,
            // across all channels.
            peak = juce::jmax (peak, (double) std::abs (b[i]));

            // A NaN difference counts as the largest possible one.
            if (difference > largest || std::isnan (difference))
            {
                // Infinity beats every later > comparison, but each later NaN still takes over the
                // position, so the last NaN is the one reported.
                largest = std::isnan (difference) ? std::numeric_limits<double>::infinity() : difference;
                largestAt = i;
                largestChannel = ch;
            }
        }
    }

    // The mean runs over every sample of every channel: 24000 samples on 2 channels divide the sum
    // by 48000.
    const auto rms = std::sqrt (sumOfSquares / ((double) (end - start) * actual->samples.getNumChannels()));

    std::cout << "sorvane-compare: " << arguments.actual.getFileName() << " against " << arguments.expected.getFileName()
              << ", " << (double) start / rate << " to " << (double) end / rate << " s: largest difference "
              << levelText (largest) << " at " << (double) largestAt / rate << " s channel " << largestChannel + 1
              << ", RMS " << levelText (rms) << ", peak of " << arguments.expected.getFileName() << " "
              << juce::String (peak, 4) << std::endl;

    auto ok = true;

    // An infinite largest, which comes from a NaN, always fails --within and always passes
    // --apart.
    if (arguments.within && ! (largest <= *arguments.within))
    {
        std::cout << "sorvane-compare: FAILED, more than " << *arguments.within << " apart" << std::endl;
        ok = false;
    }

    if (arguments.apart && ! (largest >= *arguments.apart))
    {
        std::cout << "sorvane-compare: FAILED, less than " << *arguments.apart << " apart" << std::endl;
        ok = false;
    }

    // Both conditions may be set at once, and either one failing makes the exit status 1.
    return ok ? 0 : 1;
}
