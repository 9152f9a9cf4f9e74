/*
 * Runs the command-line renderer as a child process and checks its behaviour from outside. Each
 * refused command line prints one line starting with the program's name, exits 2 for command-line
 * mistakes and 1 for file problems, and leaves every file in the test folder as it was.
 * CommandLine fills a folder with good and bad inputs of many kinds: audio, text, folders, links,
 * pipes, a socket and a read-only file. BadInput runs one BadCase per instantiated test, comparing
 * listing() and contents() before and after the run. Other tests check that failed or signalled
 * renders keep the old output and leave no temporary file, that a closed pipe on standard output
 * is no failure, that --snapshot draws the editor, and that state files are bounded. LongRender
 * starts a slow render, waits for its hidden temporary file, then signals it or cuts its input.
 */
#include "EditorSnapshot.h"
#include "EditorTestHelpers.h"
#include "RenderTestHelpers.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so each child inherits the test's environment.
extern char** environ;

using namespace RenderTestHelpers;

namespace
{
    struct BadCase
    {
        // Also the instantiated test's name, so it must be unique and made only of letters, digits
        // and underscores.
        const char* name;
        std::vector<const char*> arguments;     // "@x" stands for x in the test folder
        const char* message;                    // part of the one-line message
        int exitCode;                           // 2 for the command line, 1 for the files
    };

    // Found by argument-dependent lookup, so googletest prints only the case's name when a case
    // fails.
    void PrintTo (const BadCase& c, std::ostream* out)     { *out << c.name; }

    // Arguments without "@", such as "/dev/zero", "-", "/dev/stdout", "--" and "-h", are passed
    // unchanged. Each message only has to appear somewhere in the output.
    const BadCase badCases[] {
        { "missing_input",           { "@missing.wav", "@out.wav" }, "missing.wav': no such file", 1 },
        { "folder_as_input",         { "@folder", "@out.wav" }, "folder': it is a folder", 1 },
        { "not_audio",               { "@text.wav", "@out.wav" }, "text.wav': not a WAV, RF64, AIFF or FLAC file", 1 },
        { "input_is_a_pipe",         { "@pipe.wav", "@out.wav" }, "pipe.wav': it is a pipe, not a regular file", 1 },
        { "input_is_a_device",       { "/dev/zero", "@out.wav" }, "'/dev/zero': it is a device, not a regular file", 1 },
        { "state_is_a_pipe",         { "--state", "@pipe.state", "@in.wav", "@out.wav" }, "pipe.state': it is a pipe, not a regular file", 1 },
        { "three_channels",          { "@three.wav", "@out.wav" }, "three.wav' has 3 channels: only mono and stereo", 1 },
        { "mix_not_a_number",        { "--mix", "loud", "@in.wav", "@out.wav" }, "--mix needs a number from 0 to 100, not 'loud'", 2 },
        { "clean_nan",               { "--low-clean", "nan", "@in.wav", "@out.wav" }, "--low-clean needs a number", 2 },
        { "clean_with_unit",         { "--high-clean=50dB", "@in.wav", "@out.wav" }, "--high-clean needs a number", 2 },
        { "unknown_option",          { "--wet", "50", "@in.wav", "@out.wav" }, "unknown option '--wet'", 2 },
        { "option_without_value",    { "@in.wav", "@out.wav", "--mix" }, "--mix needs a value", 2 },
        { "block_zero",              { "--block", "0", "@in.wav", "@out.wav" }, "--block needs a whole number", 2 },
        { "no_files",                {}, "missing the input and output files", 2 },
        { "no_output",               { "@in.wav" }, "missing the output file", 2 },
        { "demo_with_input",         { "--demo", "@in.wav", "@out.wav" }, "--demo makes its own input", 2 },
        { "output_in_missing_folder", { "@in.wav", "@nowhere/out.wav" }, "no folder", 1 },
        { "output_is_a_folder",      { "@in.wav", "@folder.wav" }, "folder.wav': it is a folder", 1 },
        { "output_not_wav",          { "@in.wav", "@out.flac" }, "the output must be a .wav file", 1 },
        { "output_is_input",         { "@in.wav", "@in.wav" }, "in.wav': it is the input file", 1 },
        { "output_is_input_spelt_differently", { "@in.wav", "@folder/../in.wav" }, "it is the input file", 1 },
        { "output_is_link_to_input", { "@in.wav", "@link.wav" }, "link.wav': it is the input file", 1 },
        { "saved_state_over_input",  { "--save-state", "@in.wav", "@in.wav", "@out.wav" }, "in.wav': it is the input file", 1 },
        { "two_outputs_one_file",    { "--save-state", "@out.wav", "@in.wav", "@out.wav" }, "twice", 1 },
        { "saved_state_in_missing_folder", { "--save-state", "@nowhere/s.state", "@in.wav", "@out.wav" }, "no folder", 1 },
        { "state_missing",           { "--state", "@missing.state", "@in.wav", "@out.wav" }, "missing.state': no such file", 1 },
        { "state_not_a_state",       { "--state", "@bogus.state", "@in.wav", "@out.wav" }, "bogus.state' is not a saved Sorvane state", 1 },
        { "plot_without_value",      { "--demo", "--plot" }, "--plot needs a value", 2 },
        { "plot_without_input",      { "--plot", "@p.png" }, "missing the input and output files", 2 },
        { "plot_with_two_outputs_of_demo", { "--demo", "--plot", "@p.png", "@a.wav", "@b.wav" }, "--demo makes its own input", 2 },
        { "plot_not_png",            { "--plot", "@p.jpg", "@in.wav", "@out.wav" }, "p.jpg': the plot must be a .png file", 1 },
        { "plot_in_missing_folder",  { "--plot", "@nowhere/p.png", "@in.wav" }, "no folder", 1 },
        { "plot_is_a_folder",        { "--plot", "@folder.png", "--demo" }, "folder.png': it is a folder", 1 },
        { "plot_of_missing_input",   { "--plot", "@p.png", "@missing.wav" }, "missing.wav': no such file", 1 },
        { "snapshot_not_png",        { "--snapshot", "@w.bmp" }, "w.bmp': the snapshot must be a .png file", 1 },
        { "snapshot_in_missing_folder", { "--snapshot", "@nowhere/w.png" }, "no folder", 1 },
        { "snapshot_without_value",  { "--snapshot" }, "--snapshot needs a value", 2 },
        { "plot_twice",              { "--plot", "@p.png", "--save-state", "@p.png", "--demo" }, "twice", 1 },
        { "input_is_a_socket",       { "@socket.wav", "@out.wav" }, "socket.wav': it is a socket, not a regular file", 1 },
        { "output_is_a_socket",      { "@in.wav", "@socket.wav" }, "socket.wav': it is a socket, not a regular file", 1 },
        { "output_is_a_pipe",        { "@in.wav", "@pipe.wav" }, "pipe.wav': it is a pipe, not a regular file", 1 },
        { "output_links_to_a_device", { "@in.wav", "@null.wav" }, "null.wav': it is a device, not a regular file", 1 },
        { "output_is_read_only",     { "@in.wav", "@read-only.wav" }, "read-only.wav': it is read-only", 1 },
        { "saved_state_is_read_only", { "--save-state", "@read-only.wav", "@in.wav", "@out.wav" }, "read-only.wav': it is read-only", 1 },
        { "output_is_standard_output", { "@in.wav", "-" }, "'-' is not a file: sorvane-render reads and writes files", 2 },
        { "output_is_dev_stdout",    { "@in.wav", "/dev/stdout" }, "'/dev/stdout' is not a file", 2 },
        { "input_is_standard_input", { "-", "@out.wav" }, "'-' is not a file", 2 },
        { "plot_to_standard_output", { "--plot", "-", "@in.wav" }, "--plot: '-' is not a file", 2 },
        // After "--", and as an option's value, "-h" is a file's name.
        { "help_after_double_dash",  { "--", "-h", "@out.wav" }, "-h': no such file", 1 },
        { "help_as_a_value",         { "--state", "-h", "@in.wav", "@out.wav" }, "-h': no such file", 1 },
    };

    /** Inputs of every kind the cases need, good and bad. */
    class CommandLine : public RenderFolder
    {
    protected:
        void SetUp() override
        {
            RenderFolder::SetUp();
            // The input has 2 channels and 4410 frames, the count a later test expects to find in
            // out.wav.
            writeAudio (file ("in.wav"), makeSignal (2, 44100.0, 4410), 44100.0, 16);
            writeAudio (file ("three.wav"), makeSignal (3, 44100.0, 441), 44100.0, 16);
            ASSERT_TRUE (file ("text.wav").replaceWithText ("not audio at all"));
            // XML text rather than a saved binary blob, so it must be refused as not a state.
            ASSERT_TRUE (file ("bogus.state").replaceWithText ("<PARAMETERS/>"));
            ASSERT_TRUE (file ("folder").createDirectory().wasOk());
            ASSERT_TRUE (file ("folder.wav").createDirectory().wasOk());
            ASSERT_TRUE (file ("folder.png").createDirectory().wasOk());
            // Called on the target, so link.wav points to in.wav; out.wav must never be written
            // through it.
            ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), false));
            // Pipes no one writes to: opening one to read would wait for ever.
            ASSERT_EQ (mkfifo (path ("pipe.wav").toRawUTF8(), 0600), 0);
            ASSERT_EQ (mkfifo (path ("pipe.state").toRawUTF8(), 0600), 0);
            // null.wav is a link to a device, which an output must refuse; TearDown-time checks
            // expect it still to be a link.
            ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (file ("null.wav"), false));
            ASSERT_TRUE (file ("read-only.wav").replaceWithText ("kept as it is"));
            // 0444 removes every write bit, while contents() still reads the file to prove it
            // unchanged.
            ASSERT_EQ (chmod (path ("read-only.wav").toRawUTF8(), 0444), 0);
            // Binding creates socket.wav in the folder; nothing listens on it.
            makeSocket (path ("socket.wav"));
        }

        void TearDown() override
        {
            // Only a descriptor makeSocket actually opened is closed.
            if (socketFd >= 0)
                close (socketFd);

            RenderFolder::TearDown();
        }

        void makeSocket (const juce::String& socketPath)
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // The path must be shorter than sun_path so strcpy fits it with its zero. A longer
            // folder path fails the test here instead of overrunning.
            ASSERT_LT (std::strlen (socketPath.toRawUTF8()), sizeof (address.sun_path));
            std::strcpy (address.sun_path, socketPath.toRawUTF8());
            socketFd = socket (AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE (socketFd, 0);
            ASSERT_EQ (bind (socketFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        }

        /** Every regular file's bytes, by name: pipes and sockets are not opened. */
        std::map<juce::String, juce::MemoryBlock> contents() const
        {
            // lstat does not follow links, so link.wav and null.wav are skipped rather than read
            // through. Pipes and the socket are never opened, so the read cannot block.
            std::map<juce::String, juce::MemoryBlock> result;

            for (const auto& name : listing())
            {
                struct stat info {};

                if (lstat (path (name).toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
                    file (name).loadFileAsData (result[name]);
            }

            return result;
        }

        // -1 until socket() succeeds.
        int socketFd = -1;

        // "@folder/../in.wav" becomes the folder path plus "/folder/../in.wav", kept unnormalised
        // so the renderer really receives a different spelling of the input.
        juce::StringArray expand (const std::vector<const char*>& arguments) const
        {
            juce::StringArray expanded;

            // Joined by hand, so a path keeps the spelling the case gives it.
            for (const juce::String argument : arguments)
                expanded.add (argument.startsWith ("@") ? folder.getFullPathName() + "/" + argument.substring (1) : argument);

            return expanded;
        }
    };

    class BadInput : public CommandLine,
                     public testing::WithParamInterface<BadCase>
    {
    };
}

TEST_P (BadInput, GetsItsMessageAnErrorExitAndNoOutput)
{
    const auto& c = GetParam();
    // Taken before the run, so any file added, removed or changed by a refused command is caught.
    const auto before = listing();
    const auto contentsBefore = contents();
    // Ensures contents() really saw the input; otherwise the later comparison could pass on empty
    // maps.
    ASSERT_EQ (contentsBefore.count ("in.wav"), 1u);

    const auto run = runRenderer (expand (c.arguments));

    EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE (run.output.startsWith ("sorvane-render: ")) << run.output;
    EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    // The trimmed output may hold no newline, so the message is a single line.
    EXPECT_FALSE (run.output.trimEnd().containsChar ('\n')) << run.output;

    // Nothing written, no temporary file left over, every file as it was (the input, a
    // read-only one), and the link to a device still a link.
    EXPECT_EQ (listing(), before);
    // Byte for byte, so the input and the read-only file are both shown unchanged.
    EXPECT_EQ (contents(), contentsBefore);
    // contents() skips links, so whether null.wav is still a link is checked here.
    EXPECT_TRUE (file ("null.wav").isSymbolicLink());
}

// Test names are taken from each case's name field.
INSTANTIATE_TEST_SUITE_P (CommandLine, BadInput, testing::ValuesIn (badCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (CommandLine, AWriteThatFailsMidwayLeavesTheOldOutputAndNoTemporaryFile)
{
    // An existing output whose text must survive the failed write.
    ASSERT_TRUE (file ("out.wav").replaceWithText ("the previous render"));
    const auto before = listing();

    // Files are capped at 64 kB and the shell ignores the signal for going over, so the write
    // fails with an error part of the way through the demo's 2 MB.
    const auto run = TestHelpers::runToEnd ({ "/bin/sh", "-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" \"$@\"",
                                              SORVANE_RENDER_PATH, "--demo", path ("out.wav") });
    // The shell sets $0 to the first argument after the script and $@ to the rest, so exec
    // replaces the shell with the renderer while the size limit and ignored signal still apply.
    ASSERT_TRUE (run.started && run.finished);

    EXPECT_EQ (run.exitCode, 1u) << run.output;
    EXPECT_TRUE (run.output.contains ("cannot write '" + path ("out.wav") + "'")) << run.output;
    // The same listing means the temporary file was removed.
    EXPECT_EQ (listing(), before);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "the previous render");
}

TEST_F (CommandLine, AReaderThatStopsReadingAfterTheOutputIsWrittenIsNoFailure)
{
    // As in "sorvane-render IN OUT | true": the line that names the written file goes to a pipe
    // whose reader is gone, under the default action of SIGPIPE.
    int pipeEnds[2] {};
    ASSERT_EQ (pipe (pipeEnds), 0);
    // The read end is closed before the spawn, so no process ever reads the pipe.
    close (pipeEnds[0]);
    const auto log = makeUniqueTemporaryFile ("sorvane-render-pipe", ".log");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    // Standard error goes to a log, so the test can require that nothing was printed there.
    posix_spawn_file_actions_addopen (&actions, 2, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t signals;
    sigemptyset (&signals);
    // The mask is copied while the set is still empty, so the child blocks nothing. SIGPIPE is
    // added afterwards only for the default-action set.
    posix_spawnattr_setsigmask (&attributes, &signals);
    sigaddset (&signals, SIGPIPE);
    posix_spawnattr_setsigdefault (&attributes, &signals);
    // Neither attribute takes effect without its flag.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const juce::StringArray arguments { SORVANE_RENDER_PATH, path ("in.wav"), path ("out.wav") };
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    argv.push_back (nullptr);
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, SORVANE_RENDER_PATH, &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // The parent's copy is closed, so the child alone holds the write end.
    close (pipeEnds[1]);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    const auto errors = log.loadFileAsString();
    log.deleteFile();

    // A death by SIGPIPE would fail here, rather than counting as an exit status.
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0) << errors;
    EXPECT_EQ (errors, "");

    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    // The whole 4410-frame input was rendered, even though the report line could not be delivered.
    EXPECT_EQ (rendered->samples.getNumSamples(), 4410);
}

TEST_F (CommandLine, ASuccessfulRenderLeavesExactlyItsOutputs)
{
    auto before = listing();
    // The state is saved beside the audio output, so the run must add exactly two files.
    const auto run = runRenderer ({ "--save-state", path ("settings.state"), path ("in.wav"), path ("out.wav") });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The only output is the line naming the written file.
    EXPECT_EQ (run.output.trimEnd(), "sorvane-render: wrote " + path ("out.wav"));
    before.addArray ({ "out.wav", "settings.state" });
    before.sort (false);
    EXPECT_EQ (listing(), before);
}

TEST_F (CommandLine, SnapshotDrawsTheWindowWithTheGivenSettings)
{
    // Alone, --snapshot needs no audio; its options and a saved state apply as for a render.
    auto reference = TestHelpers::makeProcessor();
    // The state file carries mid 40 and mix 25, and --mid-clean 40 gives the same mid value. The
    // snapshot should therefore match the reference processor.
    TestHelpers::setValue (*reference, midCleanID, 40.0f);
    TestHelpers::setValue (*reference, mixID, 25.0f);
    ASSERT_TRUE (file ("mix25.state").replaceWithData (TestHelpers::saveState (*reference).getData(),
                                                       TestHelpers::saveState (*reference).getSize()));

    const auto before = listing();
    // With no audio files, only the snapshot is produced.
    const auto run = runRenderer ({ "--state", path ("mix25.state"), "--mid-clean", "40", "--snapshot", path ("window.png") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto expectedListing = before;
    expectedListing.add ("window.png");
    expectedListing.sort (false);
    EXPECT_EQ (listing(), expectedListing);

    const auto drawn = juce::ImageFileFormat::loadFrom (file ("window.png"));
    ASSERT_TRUE (drawn.isValid());
    // The expected window size, checked before comparing pixels.
    EXPECT_EQ (drawn.getWidth(), 700);
    EXPECT_EQ (drawn.getHeight(), 400);

    // The same picture as the editor draws in this process, within the resampling's rounding at
    // the picture's edge.
    const auto expected = createEditorSnapshot (*reference);
    ASSERT_TRUE (expected.isValid());
    // A pixel counts as different when channelDifference exceeds 2, which allows for rounding at
    // the picture's edge.
    const auto pixelsDifferingFromExpected = [&expected] (const juce::Image& image)
    {
        int count = 0;

        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 700; ++x)
                if (EditorTestHelpers::channelDifference (image.getPixelAt (x, y), expected.getPixelAt (x, y)) > 2)
                    ++count;

        return count;
    };

    EXPECT_EQ (pixelsDifferingFromExpected (drawn), 0);

    // Different settings draw different knobs.
    const auto other = runRenderer ({ "--mix", "100", "--snapshot", path ("other.png") });
    ASSERT_EQ (other.exitCode, 0) << other.output;
    // Default settings with mix 100 must change more than 20 pixels, so a comparison that ignored
    // the settings would fail.
    EXPECT_GT (pixelsDifferingFromExpected (juce::ImageFileFormat::loadFrom (file ("other.png"))), 20);
}

TEST_F (CommandLine, HelpListsEveryOptionAndWritesNothing)
{
    const auto before = listing();

    // In the second list, "-h" asks for help even beside an unknown option and an output file. It
    // still exits 0 and writes nothing.
    for (const auto& arguments : { juce::StringArray { "--help" }, juce::StringArray { "--wet", "-h", path ("out.wav") } })
    {
        const auto run = runRenderer (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.startsWith ("Usage: sorvane-render")) << run.output;

        // Every name from Render::getOptions must appear in the help.
        for (const auto& option : Render::getOptions())
            EXPECT_TRUE (run.output.contains (option.name)) << option.name;
    }

    EXPECT_EQ (listing(), before);
}

//==============================================================================
namespace
{
    /** The renderer started on three minutes of silence (8 MB) processed one sample at a time,
        a few seconds' work, with its output going to a log; the test acts once it writes. */
    class LongRender : public CommandLine
    {
    protected:
        void SetUp() override
        {
            CommandLine::SetUp();
            // 48000 × 180 = 8,640,000 mono frames. At 8 bits, one byte each, that is the file's
            // roughly 8 MB of samples.
            juce::AudioBuffer<float> silence (1, 48000 * 180);
            silence.clear();
            writeAudio (file ("long.wav"), silence, 48000.0, 8);
            // The earlier output whose text each test expects to remain.
            ASSERT_TRUE (file ("out.wav").replaceWithText ("the previous render"));
        }

        void TearDown() override
        {
            // The log belongs to this fixture instance and is removed after each test.
            log.deleteFile();
            CommandLine::TearDown();
        }

        /** Starts the render and waits until its hidden temporary file appears beside the output. */
        pid_t startWriting()
        {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            // File actions run in order: standard output is opened on the log first, then
            // duplicated onto standard error, so both streams share one file.
            posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            // Block size 1 makes the render slow enough to be caught mid-write.
            const juce::StringArray arguments { SORVANE_RENDER_PATH, "--block", "1", "--keep-bit-depth", path ("long.wav"), path ("out.wav") };
            std::vector<char*> argv;

            for (const auto& argument : arguments)
                argv.push_back (const_cast<char*> (argument.toRawUTF8()));

            argv.push_back (nullptr);
            pid_t pid = 0;
            EXPECT_EQ (posix_spawn (&pid, SORVANE_RENDER_PATH, &actions, nullptr, argv.data(), environ), 0);
            posix_spawn_file_actions_destroy (&actions);

            // The temporary file is hidden and named after the output, so any name starting with
            // ".out" means writing has begun.
            const auto writing = [this]
            {
                for (const auto& name : listing())
                    if (name.startsWith (".out"))
                        return true;

                return false;
            };

            const auto startedAt = juce::Time::getMillisecondCounter();

            // Polls every 5 ms for up to 60 s.
            while (! writing() && juce::Time::getMillisecondCounter() - startedAt < 60000)
                juce::Thread::sleep (5);

            EXPECT_TRUE (writing()) << "the render never started writing";
            // The pid is returned even after a timeout, so the caller still signals and reaps the
            // child.
            return pid;
        }

        /** The exit status, waited for at most a few seconds, so a render that goes on instead
            of stopping fails the test rather than running on. */
        static int waitBriefly (pid_t pid, const char* after)
        {
            int status = 0;
            const auto since = juce::Time::getMillisecondCounter();

            // With WNOHANG, waitpid returns 0 while the child is still running.
            while (waitpid (pid, &status, WNOHANG) == 0)
            {
                if (juce::Time::getMillisecondCounter() - since > 3000)
                {
                    // Killed and then reaped, so no render outlives the test.
                    kill (pid, SIGKILL);
                    waitpid (pid, &status, 0);
                    ADD_FAILURE() << "still running 3 s after " << after;
                    return -1;
                }

                juce::Thread::sleep (5);
            }

            EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status) << " after " << after;
            // -1 when the child ended by a signal rather than exiting.
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        juce::File log = makeUniqueTemporaryFile ("sorvane-render-signal", ".log");
    };
}

TEST_F (LongRender, EverySignalThatWouldEndItStopsItAndLeavesNoTemporaryFileNorAChangedOutput)
{
    // Each signal must lead to an ordinary exit with status 128 plus its number. SIGINT, which is
    // 2 on Linux and macOS, gives 130.
    const std::pair<int, const char*> signals[] {
        { SIGINT, "interrupted: nothing written" }, { SIGTERM, "terminated: nothing written" },
        { SIGHUP, "terminated: nothing written" },  { SIGPIPE, "terminated: nothing written" },
        { SIGQUIT, "terminated: nothing written" }, { SIGALRM, "terminated: nothing written" },
        { SIGUSR1, "terminated: nothing written" }, { SIGUSR2, "terminated: nothing written" },
        { SIGXCPU, "terminated: nothing written" }, { SIGXFSZ, "terminated: nothing written" },
    };

    for (const auto& [signalNumber, message] : signals)
    {
        // Taken each round, so every signal is held to the same folder state.
        const auto before = listing();
        const auto pid = startWriting();
        kill (pid, signalNumber);

        EXPECT_EQ (waitBriefly (pid, strsignal (signalNumber)), 128 + signalNumber) << strsignal (signalNumber);
        EXPECT_TRUE (log.loadFileAsString().contains (message)) << strsignal (signalNumber) << ": " << log.loadFileAsString();
        EXPECT_EQ (listing(), before) << strsignal (signalNumber);
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "the previous render");
    }
}

TEST_F (LongRender, AnInputThatChangesMeanwhileFailsTheRender)
{
    const auto before = listing();
    const auto pid = startWriting();
    // Halves the input while it is being read; the render must notice and refuse to finish.
    ASSERT_EQ (truncate (path ("long.wav").toRawUTF8(), file ("long.wav").getSize() / 2), 0);

    EXPECT_EQ (waitBriefly (pid, "the input was cut"), 1);
    EXPECT_TRUE (log.loadFileAsString().contains ("long.wav' changed while it was being rendered: nothing written")) << log.loadFileAsString();
    EXPECT_EQ (listing(), before);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "the previous render");
}

TEST_F (CommandLine, AReplacedOutputKeepsItsPermissions)
{
    ASSERT_TRUE (file ("out.wav").replaceWithText ("the previous render"));
    ASSERT_EQ (chmod (path ("out.wav").toRawUTF8(), 0600), 0);

    const auto run = runRenderer ({ path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    struct stat info {};
    ASSERT_EQ (stat (path ("out.wav").toRawUTF8(), &info), 0);
    // Only the permission bits are compared, and they must match the replaced file's 0600.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

TEST_F (CommandLine, ANameThatIsNotUtf8IsRefusedAsSuch)
{
    const auto before = listing();
    // printf turns \377 into a single 0xFF byte, which never occurs in UTF-8, inside an otherwise
    // ordinary output path. That path is argument 2, counted after the program's name.
    const auto run = TestHelpers::runToEnd ({ "/bin/sh", "-c", "exec \"$0\" \"$1\" \"$(printf '%s/out\\377.wav' \"$2\")\"",
                                              SORVANE_RENDER_PATH, path ("in.wav"), folder.getFullPathName() });
    ASSERT_TRUE (run.started && run.finished);

    EXPECT_EQ (run.exitCode, 2u) << run.output;
    EXPECT_TRUE (run.output.contains ("argument 2 is not valid UTF-8 text")) << run.output;
    EXPECT_EQ (listing(), before);
}

TEST_F (CommandLine, StateFilesAreBoundedAndValuesThatAreNoNumbersAreSavedAsTheNumberUsed)
{
    // Far larger than any real state: refused before it is read.
    ASSERT_TRUE (file ("huge.state").replaceWithData (juce::MemoryBlock (65 * 1024, true).getData(), 65 * 1024));
    auto before = listing();
    const auto huge = runRenderer ({ "--state", path ("huge.state"), path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (huge.exitCode, 1) << huge.output;
    EXPECT_TRUE (huge.output.contains ("huge.state': it is larger than a saved Sorvane state can be (65536 bytes at most)")) << huge.output;
    EXPECT_EQ (listing(), before);

    // Nor does a device without end fill memory: it is not read at all.
    const auto endless = runRenderer ({ "--state", "/dev/zero", path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (endless.exitCode, 1) << endless.output;
    EXPECT_TRUE (endless.output.contains ("'/dev/zero': it is a device, not a regular file")) << endless.output;
    EXPECT_EQ (listing(), before);

    // Text where a number belongs reads as the number in front of it (0 for none); the state
    // saved again carries that number, not the text.
    const auto blob = [] (const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        return block;
    };

    // Worked numbers: "abc" has no leading number and reads as 0, "12abc" as 12, and " 50" as 50.
    const auto state = blob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"abc\"/><PARAM id=\"midClean\" value=\"12abc\"/>"
                             "<PARAM id=\"highClean\" value=\"33\"/><PARAM id=\"mix\" value=\" 50\"/></PARAMETERS>");
    ASSERT_TRUE (file ("text.state").replaceWithData (state.getData(), state.getSize()));
    const auto run = runRenderer ({ "--state", path ("text.state"), "--save-state", path ("saved.state"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MemoryBlock saved;
    ASSERT_TRUE (file ("saved.state").loadFileAsData (saved));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);

    for (const auto& [id, value] : { std::pair { "lowClean", 0.0 }, std::pair { "midClean", 12.0 },
                                     std::pair { "highClean", 33.0 }, std::pair { "mix", 50.0 } })
    {
        const auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        const auto text = param->getStringAttribute ("value");
        // containsAnyOf tests single characters, so any a, b or c left in the saved text fails the
        // check.
        EXPECT_FALSE (text.containsAnyOf ("abc")) << id << ": " << text;
        // Each saved value must parse back to the number that was used.
        EXPECT_EQ (text.getDoubleValue(), value) << id << ": " << text;
    }
}
