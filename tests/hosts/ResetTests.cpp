// Hosts reset a plug-in on transport jumps and loop restarts, each format its own way. After loud
// audio, every such reset must leave the plug-in sounding as a fresh instance does, bit for bit:
// a trace of the loud passage left in the filters or band detectors would pull the next passage
// down for hundreds of milliseconds.

#include "ClapHost.h"
#include "HostedPlugin.h"
#include "Lv2Host.h"
#include "PluginProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstring>
#include <functional>

using namespace HostedPlugin;

namespace
{
    // Every rig runs at this rate and is prepared for blocks of at most blockSize samples;
    // Rig::run slices buffers to match.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    /** A plug-in in one format, as a host runs it: blocks of audio in place, and its way of
        resetting. */
    class Rig
    {
    public:
        virtual ~Rig() = default;
        virtual void process (float* left, float* right, int numSamples) = 0;
        virtual void restart() = 0;

        // Processes the buffer in consecutive blocks, the last one shorter. A 0.5 s signal of
        // 24000 samples gives 93 full blocks and one of 192; one second of 48000 gives 187 full
        // blocks and one of 128.
        void run (juce::AudioBuffer<float>& buffer)
        {
            for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
                process (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start),
                         juce::jmin (blockSize, buffer.getNumSamples() - start));
        }
    };

    //==============================================================================
    class ClapRig final : public Rig
    {
    public:
        // reset calls the plug-in's reset; reactivate stops processing, deactivates and activates
        // it again.
        enum class Restart { reset, reactivate };

        explicit ClapRig (Restart r) : how (r)
        {
            std::string error;
            plugin = ClapHost::load (bundlePath ("SORVANE_CLAP_BUNDLE", SORVANE_CLAP_BUNDLE).toStdString(), error);

            // A failed load or activation throws, so the test case fails while building the rig
            // rather than later on a null plug-in.
            if (plugin == nullptr || ! plugin->activate (rate, blockSize))
                throw std::runtime_error ("CLAP: " + error);
        }

        void process (float* left, float* right, int numSamples) override
        {
            std::vector<float*> channels { left, right };
            plugin->process (channels, (uint32_t) numSamples);
        }

        void restart() override
        {
            const auto* p = plugin->plugin;

            if (how == Restart::reset)
            {
                // reset is made with an AudioThread guard in scope, as stop_processing is below.
                const ClapHost::Plugin::AudioThread onAudioThread;
                p->reset (p);
                return;
            }

            {
                // The guard's scope ends before deactivate, so stop_processing runs inside it and
                // deactivate and activate run outside.
                const ClapHost::Plugin::AudioThread onAudioThread;
                p->stop_processing (p);
            }

            p->deactivate (p);
            plugin->activate (rate, blockSize);
        }

    private:
        Restart how;
        std::unique_ptr<ClapHost::Plugin> plugin;
    };

    //==============================================================================
    /** The VST3 bundle through the framework's hosting; the restart goes straight to the
        plug-in's own component and processor interfaces, as a host calls them. */
    class Vst3Rig final : public Rig
    {
    public:
        // processing turns setProcessing off and on. active also turns the component off and on in
        // between, keeping the host order: processing stops before deactivation and resumes after
        // activation.
        enum class Restart { processing, active };

        explicit Vst3Rig (Restart r) : how (r), instance (loadPrepared (Format::vst3, rate, blockSize))
        {
            // Picks up the IComponent from the framework's VST3 client extension; for any other
            // format it stays null and the constructor throws.
            struct Visitor final : juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override    { component = client.getIComponentPtr(); }
                Steinberg::Vst::IComponent* component = nullptr;
            } visitor;

            if (instance == nullptr)
                throw std::runtime_error ("VST3: not loaded");

            instance->getExtensions (visitor);
            component = visitor.component;

            // queryInterface adds a reference to processor, which the destructor releases;
            // component is not queried, so it is not released here.
            if (component == nullptr || component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, (void**) &processor) != Steinberg::kResultOk)
                throw std::runtime_error ("VST3: no audio processor interface");
        }

        // The body runs before the members are destroyed, so this reference goes while instance
        // still holds the plug-in.
        ~Vst3Rig() override
        {
            if (processor != nullptr)
                processor->release();
        }

        // Wraps the caller's pointers without copying, so processBlock works in place, with empty
        // MIDI.
        void process (float* left, float* right, int numSamples) override
        {
            float* channels[] { left, right };
            juce::AudioBuffer<float> buffer (channels, 2, numSamples);
            juce::MidiBuffer midi;
            instance->processBlock (buffer, midi);
        }

        void restart() override
        {
            if (how == Restart::processing)
            {
                processor->setProcessing (false);
                processor->setProcessing (true);
                return;
            }

            processor->setProcessing (false);
            component->setActive (false);
            component->setActive (true);
            processor->setProcessing (true);
        }

    private:
        Restart how;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
    };

    //==============================================================================
    class Lv2Rig final : public Rig
    {
    public:
        // The bundle must hold exactly one .so file; with none or several, the "no library" error
        // stands and the constructor throws.
        Lv2Rig()
        {
            const juce::File bundle { bundlePath ("SORVANE_LV2_BUNDLE", SORVANE_LV2_BUNDLE) };
            const auto libraries = bundle.findChildFiles (juce::File::findFiles, false, "*.so");
            std::string error = "no library in " + bundle.getFullPathName().toStdString();

            if (libraries.size() == 1)
                plugin = Lv2Host::Plugin::load (libraries[0].getFullPathName().toStdString(), bundle.getFullPathName().toStdString(),
                                                SORVANE_LV2_URI, rate, blockSize, error);

            if (plugin == nullptr)
                throw std::runtime_error ("LV2: " + error);

            // Activated once here; restart deactivates and activates again.
            plugin->activate();
        }

        void process (float* left, float* right, int numSamples) override    { plugin->run (left, right, numSamples); }

        void restart() override
        {
            plugin->deactivate();
            plugin->activate();
        }

    private:
        std::unique_ptr<Lv2Host::Plugin> plugin;
    };

    //==============================================================================
    /** The Standalone's audio path: the framework's player between an audio device and the
        processor, which the device stops and starts again when its settings change. */
    class StandaloneRig final : public Rig
    {
    public:
        // The player prepares the processor from the device's 48 kHz rate and 256-sample buffer
        // size when the device is about to start; the destructor undoes both steps in reverse
        // order.
        StandaloneRig()
        {
            player.setProcessor (processor.get());
            player.audioDeviceAboutToStart (&device);
        }

        ~StandaloneRig() override
        {
            player.audioDeviceStopped();
            player.setProcessor (nullptr);
        }

        void process (float* left, float* right, int numSamples) override
        {
            // The player reads from the input pointers and writes to a separate output buffer,
            // which is copied back over the caller's channels.
            const float* inputs[] { left, right };
            juce::AudioBuffer<float> output (2, numSamples);
            player.audioDeviceIOCallbackWithContext (inputs, 2, output.getArrayOfWritePointers(), 2, numSamples, {});
            std::copy (output.getReadPointer (0), output.getReadPointer (0) + numSamples, left);
            std::copy (output.getReadPointer (1), output.getReadPointer (1) + numSamples, right);
        }

        // The same stop-then-start pair the player sees when a real device's settings change.
        void restart() override
        {
            player.audioDeviceStopped();
            player.audioDeviceAboutToStart (&device);
        }

    private:
        // Reports fixed settings only. open and start do nothing, because the test calls the
        // player's callback itself.
        struct Device final : juce::AudioIODevice
        {
            Device() : juce::AudioIODevice ("Test device", "Test") {}
            juce::StringArray getOutputChannelNames() override          { return { "L", "R" }; }
            juce::StringArray getInputChannelNames() override           { return { "L", "R" }; }
            juce::Array<double> getAvailableSampleRates() override      { return { rate }; }
            juce::Array<int> getAvailableBufferSizes() override         { return { blockSize }; }
            int getDefaultBufferSize() override                         { return blockSize; }
            juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override    { return {}; }
            void close() override {}
            bool isOpen() override                                      { return true; }
            void start (juce::AudioIODeviceCallback*) override {}
            void stop() override {}
            bool isPlaying() override                                   { return true; }
            juce::String getLastError() override                        { return {}; }
            int getCurrentBufferSizeSamples() override                  { return blockSize; }
            double getCurrentSampleRate() override                      { return rate; }
            int getCurrentBitDepth() override                           { return 32; }
            // Binary 11: channels 0 and 1 are active.
            juce::BigInteger getActiveOutputChannels() const override   { return 3; }
            juce::BigInteger getActiveInputChannels() const override    { return 3; }
            int getOutputLatencyInSamples() override                    { return 0; }
            int getInputLatencyInSamples() override                     { return 0; }
        };

        std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
        Device device;
        juce::AudioProcessorPlayer player;
    };

    //==============================================================================
    struct ResetCase
    {
        const char* name;
        // Builds a new rig on each call, so a test's fresh and used rigs are separate instances.
        std::function<std::unique_ptr<Rig>()> make;
    };

    // Gives each case its test name suffix, for example
    // EachFormat/ResetAfterLoudAudio.SoundsAsAFreshInstanceBitForBit/ClapReset; PrintTo makes
    // failure messages show the name too.
    std::string caseName (const testing::TestParamInfo<ResetCase>& info)    { return info.param.name; }
    void PrintTo (const ResetCase& c, std::ostream* os)                      { *os << c.name; }

    // The length in samples is seconds × rate: 1.0 s gives 48000 and 0.5 s gives 24000.
    juce::AudioBuffer<float> signal (double seconds, float gain)
    {
        auto buffer = makeInput (2, (int) (seconds * rate), rate);
        buffer.applyGain (gain);
        return buffer;
    }

    /** Where two buffers first differ, and by how much at most; -1 where they are the same. */
    std::pair<int, float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // first stays -1 only if every sample of both channels is bit-identical.
        int first = -1;
        float largest = 0.0f;

        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = a.getSample (ch, i), y = b.getSample (ch, i);

                // Compares bits rather than values, so 0.0 against -0.0 counts as a difference
                // even though it adds nothing to largest. The loop runs over a's length, so b must
                // be at least as long.
                if (std::memcmp (&x, &y, sizeof (float)) != 0 && first < 0)
                    first = i;

                // Keeps growing after the first difference, so it covers the whole buffer.
                largest = juce::jmax (largest, std::abs (x - y));
            }
        }

        return { first, largest };
    }
}

class ResetAfterLoudAudio : public testing::TestWithParam<ResetCase> {};

TEST_P (ResetAfterLoudAudio, SoundsAsAFreshInstanceBitForBit)
{
    // Both rigs come from the same factory; only used hears the loud passage and the restart.
    const auto fresh = GetParam().make();
    const auto used = GetParam().make();

    // A second of a loud passage drives all three detectors deep into their ranges; then the
    // next passage is quieter.
    auto loud = signal (1.0, 3.0f);
    used->run (loud);
    used->restart();

    // Both buffers start as identical copies and are each processed in place.
    auto expected = signal (0.5, 0.5f), actual = expected;
    fresh->run (expected);
    used->run (actual);

    const auto [first, largest] = difference (expected, actual);
    // Converts the first differing sample to milliseconds: index 4800 gives 100 ms.
    EXPECT_EQ (first, -1) << "the output differs from a fresh instance's from " << 1000.0 * first / rate
                          << " ms on, by up to " << largest;
}

// Six cases: two CLAP restart ways, two VST3 ways, LV2 reactivation and the Standalone's device
// restart.
INSTANTIATE_TEST_SUITE_P (EachFormat, ResetAfterLoudAudio, testing::Values (
    ResetCase { "ClapReset",                 [] { return std::make_unique<ClapRig> (ClapRig::Restart::reset); } },
    ResetCase { "ClapDeactivateActivate",    [] { return std::make_unique<ClapRig> (ClapRig::Restart::reactivate); } },
    ResetCase { "Vst3SetProcessing",         [] { return std::make_unique<Vst3Rig> (Vst3Rig::Restart::processing); } },
    ResetCase { "Vst3SetActive",             [] { return std::make_unique<Vst3Rig> (Vst3Rig::Restart::active); } },
    ResetCase { "Lv2DeactivateActivate",     [] { return std::make_unique<Lv2Rig>(); } },
    ResetCase { "StandaloneAudioRestart",    [] { return std::make_unique<StandaloneRig>(); } }),
    caseName);

// Without a reset the loud passage does leave a trace, well above rounding: the test above can
// tell a reset that works from one that does nothing.
TEST (LoudAudio, LeavesATraceWithoutAReset)
{
    // restart is never called, so the Restart choice does not matter here.
    const auto fresh = std::make_unique<ClapRig> (ClapRig::Restart::reset);
    const auto used = std::make_unique<ClapRig> (ClapRig::Restart::reset);

    auto loud = signal (1.0, 3.0f);
    used->run (loud);

    auto expected = signal (0.5, 0.5f), actual = expected;
    fresh->run (expected);
    used->run (actual);

    // 0.1 is far above rounding, so the trace is real and the bit-exact test above can tell a
    // working reset from one that does nothing.
    EXPECT_GT (difference (expected, actual).second, 0.1f);
}
