#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
    // Set by the signal handler, read between chunks of audio: the one thing a handler may do.
    volatile std::sig_atomic_t stopSignal = 0;

    void onStopSignal (int signalNumber)
    {
        stopSignal = signalNumber;
    }

    /** The exit statuses, as the manual lists them. */
    enum ExitCode
    {
        exitOk = 0,
        exitFailed = 1,         // a file could not be read or written, or the input was refused
        exitUsage = 2,
        exitInputShort = 3,     // written, but the input held less audio than its header claims
        exitInterrupted = 128   // plus the signal's number: 130 for SIGINT, 143 for SIGTERM
    };

    /** A bar on stderr, redrawn in place; only for a person watching a terminal. */
    class TerminalProgress final
    {
    public:
        void update (double proportion)
        {
            const auto percent = juce::roundToInt (proportion * 100.0);

            if (percent == lastPercent)
                return;

            lastPercent = percent;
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
        return exitUsage;
    }

    if (parsed.settings.showHelp)
    {
        std::cout << Render::getUsage();
        return exitOk;
    }

    // The processor's parameter tree expects the framework's message machinery, as in a host.
    juce::ScopedJuceInitialiser_GUI juceContext;

    // Installed after the framework's start-up, so that ours are the handlers that stay.
    std::signal (SIGINT, onStopSignal);
    std::signal (SIGTERM, onStopSignal);

    TerminalProgress progress;
    Render::ProgressCallback showProgress;

    if (isatty (fileno (stderr)) != 0)
        showProgress = [&progress] (double proportion) { progress.update (proportion); };

    Render::Notes notes;
    const auto result = Render::render (parsed.settings, showProgress, [] { return stopSignal != 0; }, &notes);
    progress.finish();

    if (notes.stopped)
    {
        const int signalNumber = stopSignal;
        std::cerr << "sorvane-render: " << (signalNumber == SIGINT ? "interrupted" : "terminated") << ": nothing written" << std::endl;
        return exitInterrupted + signalNumber;
    }

    if (result.failed())
    {
        std::cerr << "sorvane-render: " << result.getErrorMessage() << std::endl;
        return exitFailed;
    }

    for (const auto& warning : notes.warnings)
        std::cerr << "sorvane-render: warning: " << warning << std::endl;

    for (const auto& written : { parsed.settings.output, parsed.settings.plot })
        if (written != juce::File())
            std::cout << "sorvane-render: wrote " << written.getFullPathName() << std::endl;

    return notes.inputShort ? exitInputShort : exitOk;
}
