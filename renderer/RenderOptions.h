#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace Render
{
    /** Everything the command line asks for. */
    struct Settings
    {
        juce::File input;                  // unused with demo
        juce::File output;                 // File() when only a plot is asked for
        bool demo = false;
        int blockSize = 512;
        bool keepBitDepth = false;
        juce::File stateToLoad;            // a saved state to start from; none when it is File()
        juce::File stateToSave;            // where to write the state the render used
        juce::File plot;                   // where to draw the response and spectra, as a PNG
        juce::File snapshot;               // where to draw the plug-in's window, as a PNG

        /** True when only the window's picture is asked for: no audio is read or written. */
        bool isSnapshotOnly() const         { return snapshot != juce::File() && plot == juce::File() && ! demo && input == juce::File(); }

        /** Parameter ID and the text given for it, in command-line order; they apply after the
            saved state, so a later one wins. */
        std::vector<std::pair<juce::String, juce::String>> parameterTexts;

        bool showHelp = false;

        /** Every file the render writes. Each must differ from the input and from the others. */
        juce::Array<juce::File> getOutputFiles() const;
    };

    struct ParseResult
    {
        Settings settings;
        juce::String error;   // empty when the command line is good

        bool wasOk() const noexcept     { return error.isEmpty(); }
    };

    /** One row of the option table: the parser and the help text both read it, so a new option
        is one new row (plus, for a new kind of output, its field in Settings). */
    struct Option
    {
        juce::String name;          // "--mix"
        juce::String valueName;     // "PERCENT"; empty for a switch
        juce::String description;

        /** Stores the value in the settings; returns an error message, or an empty string. */
        std::function<juce::String (Settings&, const juce::String& value)> apply;
    };

    const std::vector<Option>& getOptions();

    /** Reads the command line (without the program name). Accepts "--name value" and
        "--name=value". */
    ParseResult parseArguments (const juce::StringArray& arguments);

    /** The text that --help prints. */
    juce::String getUsage();

    /** True when the text is a plain decimal number, optionally followed by a percent sign;
        "nan", "inf" and hexadecimal are not. */
    bool isNumber (const juce::String& text);
}
