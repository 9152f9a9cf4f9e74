/*
 * Turns the command-line arguments into render settings, prints an error or the usage text where
 * needed, renders, and then names each file written. It exits with 2 for arguments that do not
 * parse, 1 when rendering fails, and 0 otherwise.
 */
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
    /** A bar on stderr, redrawn in place; only for a person watching a terminal. */
    class TerminalProgress final
    {
    public:
        void update (double proportion)
        {
            const auto percent = juce::roundToInt (proportion * 100.0);

            // Redraws only when the rounded percentage changes.
            if (percent == lastPercent)
                return;

            lastPercent = percent;
            // With a width of 40, 50 percent fills 20 marks and leaves 20 dots.
            const auto filled = percent * width / 100;
            std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#')
                      << std::string (static_cast<size_t> (width - filled), '.') << "] " << percent << " %" << std::flush;
        }

        void finish()
        {
            if (lastPercent >= 0)
                std::cerr << "\r" << std::string (width + 10, ' ') << "\r" << std::flush;
        }

    private:
        static constexpr int width = 40;
        // -1 means nothing has been drawn, so finish leaves the terminal alone.
        int lastPercent = -1;
    };
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = Render::parseArguments (arguments);

    if (! parsed.wasOk())
    {
        std::cerr << "sorvane-render: " << parsed.error << std::endl;
        return 2;
    }

    if (parsed.settings.showHelp)
    {
        std::cout << Render::getUsage();
        return 0;
    }

    // The processor's parameter tree expects the framework's message machinery, as in a host.
    juce::ScopedJuceInitialiser_GUI juceContext;

    TerminalProgress progress;
    Render::ProgressCallback showProgress;

    // The callback is set only when stderr is a terminal.
    if (isatty (fileno (stderr)) != 0)
        showProgress = [&progress] (double proportion) { progress.update (proportion); };

    const auto result = Render::render (parsed.settings, showProgress);
    // Clears the bar before any message is printed on the same line.
    progress.finish();

    if (result.failed())
    {
        std::cerr << "sorvane-render: " << result.getErrorMessage() << std::endl;
        return 1;
    }

    for (const auto& written : { parsed.settings.output, parsed.settings.plot })
        if (written != juce::File())
            std::cout << "sorvane-render: wrote " << written.getFullPathName() << std::endl;

    return 0;
}
