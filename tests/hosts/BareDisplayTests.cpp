// The plug-in on an X server as bare as a kiosk's or a test rig's: no window manager, so none of
// the window manager's property names registered, and a server that may go away while the host
// plays on. The host runs in a process of its own (BareDisplayHost.h), on a server of its own.

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

// The host's own connection to the server, to tell its errors from the plug-in's; Xlib's macros
// come after the modules whose names they would replace.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "BareDisplayHost.h"
#include "ClapHost.h"
#include "EditorOwner.h"
#include "FrameworkCompat.h"
#include "HostedPlugin.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

using namespace HostedPlugin;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    //==============================================================================
    /** An Xvfb of the test's own on a free display, to which no client has registered a name. */
    class BareXServer
    {
    public:
        BareXServer()
        {
            int fds[2];
            if (pipe2 (fds, O_CLOEXEC) != 0)
                return;

            // Only the write end reaches the server, which prints its display number there.
            const auto writeEnd = std::to_string (fds[1]);
            const auto quiet = open ("/dev/null", O_WRONLY | O_CLOEXEC);
            pid = fork();

            if (pid == 0)
            {
                fcntl (fds[1], F_SETFD, 0);
                if (quiet >= 0)
                {
                    dup2 (quiet, STDOUT_FILENO);
                    dup2 (quiet, STDERR_FILENO);
                }
                execlp ("Xvfb", "Xvfb", "-displayfd", writeEnd.c_str(), "-screen", "0", "1280x800x24",
                        "-nolisten", "tcp", (char*) nullptr);
                _exit (127);
            }

            close (fds[1]);
            if (quiet >= 0)
                close (quiet);

            char c = 0;
            while (read (fds[0], &c, 1) == 1 && c != '\n')
                number += c;

            close (fds[0]);
        }

        ~BareXServer()    { stop(); }

        /** ":N", or empty if the server did not start. */
        std::string name() const    { return number.empty() ? std::string() : ":" + number; }

        void stop()
        {
            if (pid <= 0)
                return;

            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }

    private:
        pid_t pid = -1;
        std::string number;

        JUCE_DECLARE_NON_COPYABLE (BareXServer)
    };

    //==============================================================================
    // The host's side, in the process the tests start.

    int fail (const std::string& why)
    {
        std::printf ("host: %s\n", why.c_str());
        return 1;
    }

    void say (const char* line)
    {
        std::printf ("%s\n", line);
        std::fflush (stdout);
    }

    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! FrameworkCompat::dispatchNextMessage())
                juce::Thread::sleep (5);
    }

    /** Calls `process` on a thread of its own, as a host's audio thread does, until destroyed. */
    class AudioThread
    {
    public:
        explicit AudioThread (std::function<void()> processBlock)
            : thread ([this, processBlock]
              {
                  ClapHost::Plugin::audioThread = true;
                  while (! stop.load())
                  {
                      processBlock();
                      ++blocks;
                      std::this_thread::sleep_for (std::chrono::milliseconds (2));
                  }
              })
        {}

        ~AudioThread()
        {
            stop = true;
            thread.join();
        }

        int blocksDone() const    { return blocks.load(); }

    private:
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };

    /** The host's part once its instance is loaded: the window twice, or audio past the server's end. */
    int play (const std::string& role, const std::string& display,
              const std::function<void()>& processBlock,
              const std::function<bool()>& openWindow, const std::function<void()>& closeWindow,
              const std::function<void (int)>& pump)
    {
        if (role == "window")
        {
            AudioThread audio (processBlock);

            for (int round = 0; round < 2; ++round)
            {
                if (! openWindow())
                    return fail ("the window did not open");

                pump (300);
                closeWindow();
                pump (100);
            }

            if (audio.blocksDone() == 0)
                return fail ("no audio ran while the window was open");

            say ("the window opened and closed twice");
            return 0;
        }

        {
            AudioThread audio (processBlock);
            while (audio.blocksDone() < 20)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        say ("ready");

        // The tests end the server now; a connection of the host's own shows when it has gone.
        for (int tries = 0; tries < 3000; ++tries)
        {
            auto* probe = XOpenDisplay (display.c_str());

            if (probe == nullptr)
            {
                AudioThread audio (processBlock);
                pump (1000);

                if (audio.blocksDone() == 0)
                    return fail ("no audio ran after the display went");

                say ("audio ran on after the display went");
                return 0;
            }

            XCloseDisplay (probe);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return fail ("the display never went");
    }

    ::Display* hostsOwnConnection = nullptr;
    XErrorHandler xlibsHandler = nullptr;

    /** What is tested is the plug-in, not the window code of this host, which shares the
        framework's: an X error on the host's own connection passes. Any other, the plug-in's,
        goes to Xlib's default handler, which ends the host, as in a host that sets none. */
    int onXError (::Display* connection, XErrorEvent* error)
    {
        return connection == hostsOwnConnection ? 0 : xlibsHandler (connection, error);
    }

    int hostThroughTheFramework (Format format, const std::string& role, const std::string& display)
    {
        juce::ScopedJuceInitialiser_GUI juceContext;

        // Only a host that opens windows connects: one that never does must not need a server.
        if (role == "window")
        {
            hostsOwnConnection = juce::XWindowSystem::getInstance()->getDisplay();
            xlibsHandler = XSetErrorHandler (onXError);
        }

        auto instance = loadPrepared (format, rate, block);

        if (instance == nullptr)
            return fail ("the plug-in did not load");

        auto buffer = makeInput (2, block, rate);
        juce::MidiBuffer midi;
        OwnedEditor editor;

        return play (role, display,
                     [&] { instance->processBlock (buffer, midi); },
                     [&]
                     {
                         editor = openEditor (*instance);

                         if (editor == nullptr)
                             return false;

                         // A plain window: title-bar hints are for a window manager, and the
                         // server has none.
                         editor->setVisible (true);
                         editor->addToDesktop (0);
                         return editor->isOnDesktop();
                     },
                     [&] { editor.reset(); },
                     pumpMessages);
    }

    int hostThroughClap (const std::string& role, const std::string& display)
    {
        std::string error;
        auto plugin = ClapHost::load (bundlePath ("SORVANE_CLAP_BUNDLE", SORVANE_CLAP_BUNDLE).toStdString(), error);

        if (plugin == nullptr || ! plugin->activate (rate, block))
            return fail ("the plug-in did not load: " + error);

        auto buffer = makeInput (2, block, rate);
        std::vector<float*> channels { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        ::Display* connection = nullptr;
        ::Window parent = 0;

        const auto result = play (role, display,
                                  [&] { plugin->process (channels, (uint32_t) block); },
                                  [&]
                                  {
                                      if (connection == nullptr)
                                      {
                                          connection = XOpenDisplay (display.c_str());
                                          if (connection == nullptr)
                                              return false;

                                          parent = XCreateSimpleWindow (connection, DefaultRootWindow (connection), 0, 0, 800, 500, 0, 0, 0);
                                          XMapWindow (connection, parent);
                                          XSync (connection, False);
                                      }

                                      clap_window window {};
                                      window.api = CLAP_WINDOW_API_X11;
                                      window.x11 = parent;
                                      return plugin->gui != nullptr
                                          && plugin->gui->create (plugin->plugin, CLAP_WINDOW_API_X11, false)
                                          && plugin->gui->set_parent (plugin->plugin, &window)
                                          && plugin->gui->show (plugin->plugin);
                                  },
                                  [&] { plugin->gui->destroy (plugin->plugin); },
                                  [&] (int ms) { plugin->pumpEvents (ms); });

        if (connection != nullptr)
        {
            XDestroyWindow (connection, parent);
            XCloseDisplay (connection);
        }

        return result;
    }

    //==============================================================================
    // The tests' side.

    class BareDisplayTest : public testing::TestWithParam<std::string> {};

    /** Starts this program as the host on the server; null if it did not start. */
    std::unique_ptr<juce::ChildProcess> startHost (const std::string& role, const std::string& format, const BareXServer& server)
    {
        auto host = std::make_unique<juce::ChildProcess>();
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

        if (! host->start (juce::StringArray { self, bareDisplayHostFlag, role, format, server.name() }))
            return nullptr;

        return host;
    }

    /** What the host printed up to its end; the host is ended if it has not ended in a minute. */
    juce::String outputAtEnd (juce::ChildProcess& host)
    {
        if (! host.waitForProcessToFinish (60000))
        {
            host.kill();
            return "the host hung";
        }

        return host.readAllProcessOutput();
    }

    TEST_P (BareDisplayTest, HostLivesThroughTheWindowOpeningAndClosing)
    {
        BareXServer server;
        ASSERT_FALSE (server.name().empty()) << "Xvfb did not start";

        const auto host = startHost ("window", GetParam(), server);
        ASSERT_NE (host, nullptr);
        const auto output = outputAtEnd (*host);

        EXPECT_TRUE (output.contains ("the window opened and closed twice")) << output;
        EXPECT_EQ (host->getExitCode(), 0u) << output;
    }

    TEST_P (BareDisplayTest, AudioOnlyInstanceOutlivesTheDisplay)
    {
        BareXServer server;
        ASSERT_FALSE (server.name().empty()) << "Xvfb did not start";

        const auto host = startHost ("audio", GetParam(), server);
        ASSERT_NE (host, nullptr);

        juce::String output;
        char c = 0;
        while (! output.endsWith ("ready\n") && host->readProcessOutput (&c, 1) == 1)
            output += c;

        ASSERT_TRUE (output.endsWith ("ready\n")) << output;
        server.stop();
        output += outputAtEnd (*host);

        EXPECT_TRUE (output.contains ("audio ran on after the display went")) << output;
        EXPECT_EQ (host->getExitCode(), 0u) << output;
    }

    std::string caseName (const testing::TestParamInfo<std::string>& info)    { return info.param; }

    INSTANTIATE_TEST_SUITE_P (Formats, BareDisplayTest, testing::Values ("VST3", "LV2", "CLAP"), caseName);
}

int runBareDisplayHost (int argc, char** argv)
{
    if (argc != 5)
        return fail ("usage: " + std::string (bareDisplayHostFlag) + " window|audio VST3|LV2|CLAP DISPLAY");

    const std::string role = argv[2], format = argv[3], display = argv[4];

    if (role != "window" && role != "audio")
        return fail ("no role " + role);

    // Before anything connects: the plug-in's framework finds the server through DISPLAY.
    setenv ("DISPLAY", display.c_str(), 1);

    if (format == "VST3")  return hostThroughTheFramework (Format::vst3, role, display);
    if (format == "LV2")   return hostThroughTheFramework (Format::lv2, role, display);
    if (format == "CLAP")  return hostThroughClap (role, display);

    return fail ("no format " + format);
}
