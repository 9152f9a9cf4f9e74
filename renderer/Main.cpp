#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <unistd.h>
#if JUCE_WINDOWS
 #include <io.h>
#endif

namespace
{
    // Set by the signal handler, read between chunks of audio: the one thing a handler may do.
    volatile std::sig_atomic_t stopSignal = 0;

    // Every signal that ends a process unless it is handled.
   #if JUCE_WINDOWS
    constexpr int stopSignals[] { SIGINT, SIGTERM, SIGBREAK };
   #else
    constexpr int stopSignals[] { SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ };
   #endif

    void writeToStandardError (const char* text)
    {
        auto length = std::strlen (text);

        while (length > 0)
        {
           #if JUCE_WINDOWS
            const auto written = _write (2, text, static_cast<unsigned int> (length));
           #else
            const auto written = ::write (2, text, length);
           #endif

            if (written <= 0)
                return;

            text += written;
            length -= static_cast<size_t> (written);
        }
    }

    void onStopSignal (int signalNumber)
    {
        const auto stage = Render::getOutputStage();

        // While temporary files exist, the render removes them and stops between chunks.
        if (stage == Render::OutputStage::writing)
        {
            stopSignal = signalNumber;
            return;
        }

        if (stage == Render::OutputStage::written)
        {
            // Whoever reads the "wrote" lines stopped reading (sorvane-render ... | head): the
            // files are complete, and the lines are lost, not the render.
           #if ! JUCE_WINDOWS
            if (signalNumber == SIGPIPE)
                return;
           #endif

            writeToStandardError (signalNumber == SIGINT ? "\nsorvane-render: interrupted after the outputs were written\n"
                                                         : "\nsorvane-render: terminated after the outputs were written\n");
            std::_Exit (128 + signalNumber);
        }

        // Before the first temporary file, and after the last is gone, there is nothing to
        // remove: the render ends at once, even in the middle of reading a long input.
        writeToStandardError (signalNumber == SIGINT ? "\nsorvane-render: interrupted: nothing written\n"
                                                     : "\nsorvane-render: terminated: nothing written\n");
        std::_Exit (128 + signalNumber);
    }

    void installStopHandlers()
    {
        for (const auto signalNumber : stopSignals)
        {
           #if JUCE_WINDOWS
            std::signal (signalNumber, onStopSignal);
           #else
            // One ignored by whoever started us (nohup, a shell's background job) stays ignored.
            struct sigaction current {};

            if (sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = onStopSignal;
            sigemptyset (&action.sa_mask);

            // The others are held off while one is handled.
            for (const auto other : stopSignals)
                sigaddset (&action.sa_mask, other);

            sigaction (signalNumber, &action, nullptr);
           #endif
        }
    }

    /** The exit statuses, as the manual lists them. */
    enum ExitCode
    {
        exitOk = 0,
        exitFailed = 1,         // a file could not be read or written, or the input was refused
        exitUsage = 2,
        exitInputShort = 3,     // written, but the input held less audio than its header claims
        exitInterrupted = 128   // plus the signal's number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP...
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
    {
        // File names are handled as UTF-8 text: one that is not would name another file.
        if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
        {
            std::cerr << "sorvane-render: argument " << i << " is not valid UTF-8 text: "
                         "files can be read and written only under names that are" << std::endl;
            return exitUsage;
        }

        arguments.add (juce::String::fromUTF8 (argv[i]));
    }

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
    installStopHandlers();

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

    // A signal that came while the finished outputs were being put in place.
    if (const int signalNumber = stopSignal; signalNumber != 0)
    {
        std::cerr << "sorvane-render: " << (signalNumber == SIGINT ? "interrupted" : "terminated") << " after the outputs were written" << std::endl;
        return exitInterrupted + signalNumber;
    }

    for (const auto& warning : notes.warnings)
        std::cerr << "sorvane-render: warning: " << warning << std::endl;

    for (const auto& written : { parsed.settings.output, parsed.settings.plot })
        if (written != juce::File())
            std::cout << "sorvane-render: wrote " << written.getFullPathName() << std::endl;

    return notes.inputShort ? exitInputShort : exitOk;
}
