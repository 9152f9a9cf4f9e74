// The built Standalone application, started in a home folder of its own as a user starts it and
// quit with Ctrl+C, when it saves its settings (~/.config/Sorvane.settings).

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
    /** The window the process shows, or 0 while it shows none. By then the application has read
        its settings and quits on Ctrl+C. */
    ::Window windowOf (::Display* display, pid_t pid)
    {
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", True);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (pidAtom == None || ! XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
            return 0;

        ::Window found = 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;

            XWindowAttributes attributes {};

            // The framework keeps hidden windows of its own too: the one shown is the application's.
            if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data != nullptr && items == 1
                && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable)
                if ((pid_t) *reinterpret_cast<unsigned long*> (data) == pid)
                    found = children[i];

            if (data != nullptr)
                XFree (data);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    /** Runs the Standalone with HOME set to home, its output in home/output.txt, until its window
        is up, then quits it with Ctrl+C. False when it never showed a window or did not end
        well. */
    bool runStandaloneOnce (const juce::File& home)
    {
        // Spawned, not forked: the host tests' process has threads of its own.
        std::vector<std::string> environment { "HOME=" + home.getFullPathName().toStdString() };

        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp (*variable, "HOME=", 5) != 0)
                environment.emplace_back (*variable);

        std::vector<char*> envp;

        for (auto& variable : environment)
            envp.push_back (variable.data());

        envp.push_back (nullptr);
        char path[] = SORVANE_STANDALONE_APP;
        char* argv[] { path, nullptr };

        const int output = open (home.getChildFile ("output.txt").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, output, STDERR_FILENO);
        pid_t pid = 0;
        const auto spawned = output >= 0 && posix_spawn (&pid, path, &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);

        if (output >= 0)
            close (output);

        if (! spawned)
            return false;

        // Generous limits: the machine may be busy. Neither is part of what is checked.
        const auto limit = [] { return std::chrono::steady_clock::now() + std::chrono::seconds (60); };
        const auto pause = [] { std::this_thread::sleep_for (std::chrono::milliseconds (100)); };
        auto* display = XOpenDisplay (nullptr);
        ::Window window = 0;
        bool ended = false;
        int status = 0;

        for (const auto deadline = limit(); display != nullptr && window == 0 && ! ended && std::chrono::steady_clock::now() < deadline; pause())
        {
            ended = waitpid (pid, &status, WNOHANG) == pid;
            window = ended ? 0 : windowOf (display, pid);
        }

        if (window != 0)
        {
            kill (pid, SIGINT);

            for (const auto deadline = limit(); ! ended && std::chrono::steady_clock::now() < deadline; pause())
                ended = waitpid (pid, &status, WNOHANG) == pid;
        }

        if (display != nullptr)
            XCloseDisplay (display);

        if (ended)
            return window != 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0;

        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        return false;
    }

    int modeOf (const juce::File& f)
    {
        struct stat info {};
        return stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }
}

// A settings file the application does not read is kept beside, said once, and the settings it
// saves at quit (the window's place) are written anew; through a symbolic link the link stays and its target, with
// its permissions, gets them.
TEST (StandaloneApp, QuittingKeepsTheSettingsFileThatWasThere)
{
    const std::string good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"1\"/></PROPERTIES>\n";

    struct Case
    {
        const char* name;
        std::string content;
        bool throughLink;
        int mode;
    };

    const Case cases[] {
        { "a byte-order mark",       "\xef\xbb\xbf" + good, false, 0644 },
        { "a link to a private file", good,                 true,  0600 },
    };

    for (const auto& c : cases)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("sorvane-standalone-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        const auto settings = home.getChildFile (".config").getChildFile ("Sorvane.settings");
        const auto holder = c.throughLink ? home.getChildFile ("dotfiles").getChildFile ("Sorvane.settings") : settings;
        ASSERT_TRUE (settings.getParentDirectory().createDirectory()) << c.name;
        ASSERT_TRUE (holder.getParentDirectory().createDirectory()) << c.name;
        ASSERT_TRUE (holder.replaceWithData (c.content.data(), c.content.size())) << c.name;
        chmod (holder.getFullPathName().toRawUTF8(), (mode_t) c.mode);

        if (c.throughLink)
        {
            ASSERT_TRUE (holder.createSymbolicLink (settings, true)) << c.name;
        }

        ASSERT_TRUE (runStandaloneOnce (home)) << c.name << ": " << home.getChildFile ("output.txt").loadFileAsString();

        const auto kept = holder.getSiblingFile ("Sorvane.settings.refused");
        const auto saved = holder.loadFileAsString();
        const auto errors = home.getChildFile ("output.txt").loadFileAsString();
        EXPECT_EQ (settings.isSymbolicLink(), c.throughLink) << c.name;
        EXPECT_EQ (modeOf (holder), c.mode) << c.name;
        EXPECT_TRUE (saved.contains ("windowX")) << c.name << ": " << saved;

        if (c.content == good)
        {
            EXPECT_FALSE (kept.exists()) << c.name;
        }
        else
        {
            juce::MemoryBlock keptBytes;
            EXPECT_TRUE (kept.loadFileAsData (keptBytes)) << c.name;
            EXPECT_TRUE (keptBytes == juce::MemoryBlock (c.content.data(), c.content.size())) << c.name;
            EXPECT_EQ (errors.indexOf ("kept as " + kept.getFullPathName()), errors.lastIndexOf ("kept as ")) << c.name << ": " << errors;
            EXPECT_TRUE (errors.contains ("kept as " + kept.getFullPathName())) << c.name << ": " << errors;
        }

        home.deleteRecursively();
    }
}
