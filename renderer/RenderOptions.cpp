/*
 * Turns the command line into Settings and builds the help text from the same option table.
 * parseArguments first scans for a help request, then walks the arguments: anything not starting
 * with "-", the single "-", and everything after "--" is collected as a positional, and each
 * option is looked up by name in getOptions and applied through its callback, which checks the
 * value and fills in Settings. Only when every option is applied does checkPositionals decide
 * which positionals are the input and the output. The first error ends parsing, and its text is
 * returned in the result.
 */
#include "RenderOptions.h"

#include "Parameters.h"

#include <cstdlib>

namespace Render
{
    namespace
    {
        // 1 << 16 is 65536 samples.
        constexpr int maxBlockSize = 1 << 16;

        juce::File fileFromArgument (const juce::String& text)
        {
            // A relative name is taken from the working directory at the time of parsing.
            return juce::File::getCurrentWorkingDirectory().getChildFile (text);
        }

        /** True for "-" and the names of the process's own streams: outputs are written beside
            their destination and renamed into place, which a stream cannot be. */
        bool namesAStream (const juce::String& text)
        {
            if (text == "-")
                return true;

           #if JUCE_WINDOWS
            return false;
           #else
            // The argument is first made a full path, so a relative name is compared as well as an
            // absolute one.
            const auto path = fileFromArgument (text).getFullPathName();
            return path == "/dev/stdin" || path == "/dev/stdout" || path == "/dev/stderr"
                || path.startsWith ("/dev/fd/") || path.startsWith ("/proc/self/fd/");
           #endif
        }

        /** An error message when the argument cannot name a file to read or write, else empty. */
        juce::String checkFileName (const juce::String& text)
        {
            if (namesAStream (text))
                return "'" + text + "' is not a file: sorvane-render reads and writes files, not standard input or output";

            return {};
        }

        /** The text itself when it is within 0..100, else the limit it is beyond. The parameter's
            own parsing would wrap an exponent too large for it (1e2147483648 read as 0). */
        juce::String clampedPercentText (const juce::String& text)
        {
            // strtod reads the same trimmed text without its '%'. For example, "150%" gives "100",
            // "-3" gives "0" and "1e999" (infinity) gives "100". "5e-1" is rewritten as "0.5", and
            // text without an exponent is passed on as given, '%' included.
            auto number = text.trim();

            if (number.endsWithChar ('%'))
                number = number.dropLastCharacters (1).trimEnd();

            const auto value = std::strtod (number.toRawUTF8(), nullptr);

            if (value > 100.0)
                return "100";

            if (value < 0.0)
                return "0";

            // An exponent's number (5e-2147483648) may be read just as wrongly inside the range.
            return number.containsAnyOf ("eE") ? juce::String (value) : text;
        }

        // The value is kept as text in parameterTexts, in command-line order, so a repeated option
        // adds a second entry after the first rather than replacing it.
        Option percentOption (const juce::String& name, const juce::String& parameterID, const juce::String& description)
        {
            return { name, "PERCENT", description,
                     [name, parameterID] (Settings& settings, const juce::String& value) -> juce::String
                     {
                         // isNumber refuses everything strtod could read in some other way, such
                         // as "inf", hex or trailing words, before the text is clamped.
                         if (! isNumber (value))
                             return name + " needs a number from 0 to 100, not '" + value + "'";

                         settings.parameterTexts.emplace_back (parameterID, clampedPercentText (value));
                         return {};
                     } };
        }

        // The member pointer selects which of the Settings' files this option fills in, so one
        // callback serves all four file options.
        Option fileOption (const juce::String& name, const juce::String& description, juce::File Settings::* member)
        {
            return { name, "FILE", description,
                     [name, member] (Settings& settings, const juce::String& value) -> juce::String
                     {
                         // A name of only spaces is refused here, before it could become the
                         // working directory itself.
                         if (value.trim().isEmpty())
                             return name + " needs a file name";

                         if (const auto error = checkFileName (value); error.isNotEmpty())
                             return name + ": " + error;

                         settings.*member = fileFromArgument (value);
                         return {};
                     } };
        }

        // The value is ignored; parseArguments refuses "--demo=x" because this option's valueName
        // is empty.
        Option switchOption (const juce::String& name, const juce::String& description, bool Settings::* member)
        {
            return { name, {}, description,
                     [member] (Settings& settings, const juce::String&) -> juce::String
                     {
                         settings.*member = true;
                         return {};
                     } };
        }

        juce::String applyBlockSize (Settings& settings, const juce::String& value)
        {
            const auto text = value.trim();

            // The digit-only check refuses signs, spaces inside and decimals. The six-character
            // limit keeps getIntValue from overflowing before the range test, so "0065536" is
            // refused even though its value is in range.
            if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 6
                || text.getIntValue() < 1 || text.getIntValue() > maxBlockSize)
                return "--block needs a whole number of samples from 1 to " + juce::String (maxBlockSize) + ", not '" + value + "'";

            settings.blockSize = text.getIntValue();
            return {};
        }

        // Names must match exactly, so "--mix=50" has to be split at '=' before it is looked up.
        const Option* findOption (const juce::String& name)
        {
            for (const auto& option : getOptions())
                if (option.name == name)
                    return &option;

            return nullptr;
        }

        /** Help wins over any other mistake on the line, but only where it is an option: after
            "--" or as an option's value, "-h" is a file's name. */
        bool asksForHelp (const juce::StringArray& arguments)
        {
            for (int i = 0; i < arguments.size(); ++i)
            {
                const auto& argument = arguments[i];

                if (argument == "--")
                    return false;

                if (argument == "--help" || argument == "-h")
                    return true;

                // The value of an option that takes one is skipped: in "--plot -h" the "-h" is the
                // picture's file name, not a help request.
                if (const auto* option = findOption (argument); option != nullptr && option->valueName.isNotEmpty())
                    ++i;
            }

            return false;
        }

        juce::String checkPositionals (Settings& settings, const juce::StringArray& positionals)
        {
            for (const auto& p : positionals)
            {
                if (p.trim().isEmpty())
                    return "empty file name";

                if (const auto error = checkFileName (p); error.isNotEmpty())
                    return error;
            }

            // With --plot or --snapshot the audio output is optional: a picture alone is a
            // result. A snapshot alone needs no input either.
            const auto plotting = settings.plot != juce::File() || settings.snapshot != juce::File();

            // A snapshot with no files returns here, before the demo and input checks, and leaves
            // input and output unset.
            if (positionals.isEmpty() && settings.isSnapshotOnly())
                return {};

            if (settings.demo)
            {
                if (positionals.size() > 1)
                    return "--demo makes its own input: give only the output file";

                // With --demo and no output file, a picture must be requested, or nothing would be
                // written.
                if (positionals.isEmpty() && ! plotting)
                    return "missing the output file: sorvane-render --demo OUT.wav (or --plot FILE.png)";

                if (! positionals.isEmpty())
                    settings.output = fileFromArgument (positionals[0]);

                return {};
            }

            if (positionals.isEmpty())
                return "missing the input and output files (see --help)";

            // With a picture requested, a single positional is the input, and no audio is written.
            if (positionals.size() < 2 && ! plotting)
                return "missing the output file (see --help)";

            if (positionals.size() > 2)
                return "too many files: '" + positionals[2] + "' (one input, one output)";

            // The input is the first positional, the output the second; one positional beyond the
            // two is an error, caught above.
            settings.input = fileFromArgument (positionals[0]);

            if (positionals.size() == 2)
                settings.output = fileFromArgument (positionals[1]);

            return {};
        }
    }

    //==============================================================================
    juce::Array<juce::File> Settings::getOutputFiles() const
    {
        // Files are listed in the order output, plot, snapshot, saved state; the state that is
        // loaded is not an output and is never listed.
        juce::Array<juce::File> files;

        if (output != juce::File())
            files.add (output);

        if (plot != juce::File())
            files.add (plot);

        if (snapshot != juce::File())
            files.add (snapshot);

        if (stateToSave != juce::File())
            files.add (stateToSave);

        return files;
    }

    const std::vector<Option>& getOptions()
    {
        // Built once on first use, so the pointers findOption returns stay valid; the order here
        // is the order of the help text.
        static const std::vector<Option> options
        {
            percentOption ("--low-clean", lowCleanID, "Low Clean, the cut at 60 Hz (default 0)"),
            percentOption ("--mid-clean", midCleanID, "Mid Clean, the cut at 250 Hz (default 0)"),
            percentOption ("--high-clean", highCleanID, "High Clean, the cut at 500 Hz (default 0)"),
            percentOption ("--mix", mixID, "share of the cleaned signal in the output (default 100)"),
            { "--block", "N", "process in blocks of N samples (default 512)", applyBlockSize },
            fileOption ("--state", "start from a state saved by the plug-in or by --save-state", &Settings::stateToLoad),
            fileOption ("--save-state", "write the state the render used, for the plug-in or --state", &Settings::stateToSave),
            fileOption ("--plot", "draw the cuts' response and the spectra before and after (PNG)",
                        &Settings::plot),
            fileOption ("--snapshot", "draw the plug-in's window with these settings (PNG)",
                        &Settings::snapshot),
            switchOption ("--keep-bit-depth", "write the input's bit depth instead of 32-bit float", &Settings::keepBitDepth),
            switchOption ("--demo", "render a built-in muddy mix instead of an input file", &Settings::demo),
            switchOption ("--help", "show this help", &Settings::showHelp),
        };

        return options;
    }

    ParseResult parseArguments (const juce::StringArray& arguments)
    {
        ParseResult result;

        if (asksForHelp (arguments))
        {
            result.settings.showHelp = true;
            return result;
        }

        juce::StringArray positionals;
        auto onlyFilesFromHere = false;

        for (int i = 0; i < arguments.size(); ++i)
        {
            const auto& argument = arguments[i];

            // A lone "-" is treated as a positional, so checkPositionals refuses it with the
            // message about standard streams rather than as an unknown option.
            if (onlyFilesFromHere || ! argument.startsWith ("-") || argument == "-")
            {
                positionals.add (argument);
                continue;
            }

            if (argument == "--")
            {
                onlyFilesFromHere = true;
                continue;
            }

            // Only long options are split at the first '='; "--mix=50=1" gives the value "50=1",
            // which the number check refuses.
            const auto hasInlineValue = argument.startsWith ("--") && argument.containsChar ('=');
            const auto name = hasInlineValue ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;
            const auto* option = findOption (name);

            if (option == nullptr)
            {
                result.error = "unknown option '" + name + "' (see --help)";
                return result;
            }

            juce::String value;

            if (hasInlineValue)
            {
                if (option->valueName.isEmpty())
                {
                    result.error = name + " takes no value";
                    return result;
                }

                value = argument.fromFirstOccurrenceOf ("=", false, false);
            }
            else if (option->valueName.isNotEmpty())
            {
                if (i + 1 >= arguments.size())
                {
                    result.error = name + " needs a value: " + name + " " + option->valueName;
                    return result;
                }

                // The next argument is taken whatever it looks like, so "--mix -5" reads -5 as the
                // value, which is then clamped to 0.
                value = arguments[++i];
            }

            // A callback returns an empty string on success; the first message it returns ends
            // parsing.
            result.error = option->apply (result.settings, value);

            if (! result.wasOk())
                return result;
        }

        // Positionals are checked only after every option, because --demo, --plot and --snapshot
        // change which files are required.
        result.error = checkPositionals (result.settings, positionals);
        return result;
    }

    juce::String getUsage()
    {
        juce::String text;
        text << "Usage: sorvane-render [options] IN OUT.wav\n"
             << "       sorvane-render [options] --demo OUT.wav\n"
             << "       sorvane-render [options] --plot FILE.png IN [OUT.wav]\n"
             << "       sorvane-render [options] --plot FILE.png --demo [OUT.wav]\n"
             << "       sorvane-render [options] --snapshot FILE.png [IN OUT.wav]\n\n"
             << "Runs Sorvane over an audio file (WAV, AIFF or FLAC; mono or stereo; any sample rate)\n"
             << "and writes the result as a WAV file. Percentages snap to 0.01 and are clamped to 0..100.\n"
             << "--plot also draws a 1000 x 560 PNG of the three bell cuts' combined response and the\n"
             << "long-term spectra of the input and the output; without OUT.wav only the picture is written.\n"
             << "--snapshot draws the plug-in's 700 x 400 window with the settings given; alone it needs no\n"
             << "input and writes only the picture.\n"
             << "Options given here apply after --state; \"--\" ends the options (what follows are files).\n"
             << "Inputs and outputs are files, not - or /dev/stdout; an existing output that is read-only\n"
             << "or not a regular file (a folder, pipe, socket or device, or a link to one) is refused.\n\n"
             << "Exit status: 0 written; 1 a file could not be read or written, or the input was refused\n"
             << "(damaged, or a kind of audio it cannot read); 2 a bad command line; 3 written, but the input\n"
             << "held less audio than its header claims (a warning says how much); 130 or 143 stopped by\n"
             << "SIGINT (Ctrl-C) or SIGTERM, nothing written.\n\n"
             << "Options:\n";

        for (const auto& option : getOptions())
        {
            // Names with their value placeholders are padded to 24 columns, so the descriptions
            // line up.
            const auto left = option.name + (option.valueName.isEmpty() ? juce::String() : " " + option.valueName);
            text << "  " << left.paddedRight (' ', 24) << option.description << "\n";
        }

        return text;
    }

    // A decimal number: an optional sign, digits with an optional fraction (at least one digit in
    // all), an optional exponent that needs digits, and an optional trailing '%' after spaces. For
    // example, ".5", "5.", "+1e-3" and "50 %" pass, while ".", "1e", "0x10" and "5 5" fail.
    bool isNumber (const juce::String& text)
    {
        auto t = text.trim();

        if (t.endsWithChar ('%'))
            t = t.dropLastCharacters (1).trimEnd();

        auto p = t.getCharPointer();
        const auto digitsFrom = [&p]
        {
            auto count = 0;

            while (p.isDigit())
            {
                ++p;
                ++count;
            }

            return count;
        };

        if (*p == '+' || *p == '-')
            ++p;

        auto mantissaDigits = digitsFrom();

        if (*p == '.')
        {
            ++p;
            mantissaDigits += digitsFrom();
        }

        if (mantissaDigits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            if (digitsFrom() == 0)
                return false;
        }

        // Any character left over, including spaces inside the number, makes the text not a
        // number.
        return p.isEmpty();
    }
}
