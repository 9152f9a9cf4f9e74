// Throws arbitrary bytes at the Standalone application's settings file, which it reads at launch.
// Each input becomes the file's content in a home folder of the fuzzer's own, is opened through
// the same ApplicationProperties options as the framework's standalone application, and is read
// the way launching reads it: the audio setup, the input mute and window position, then the
// framework's StandalonePluginHolder restores the plug-in's state from it (reloadPluginState).
// The holder is the framework's own class, compiled here from its header as the application
// compiles it; it is made once, with a device name no audio device has, so nothing is opened.
//
// After every input the plug-in's parameters must be finite and within 0..1, and its state must
// save again.

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    juce::StandalonePluginHolder* holder = nullptr;

    [[noreturn]] void fail (const char* what, double value = 0.0)
    {
        std::fprintf (stderr, "standalone settings fuzzer: %s (%g)\n", what, value);
        std::abort();
    }

    // What the framework's standalone application (juce_audio_plugin_client_Standalone.cpp)
    // opens its settings with.
    juce::PropertiesFile::Options applicationOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        return options;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Settings live under the home folder: give the fuzzer one of its own, never the user's.
    char home[] = "/tmp/sorvane-settings-fuzz-XXXXXX";

    if (mkdtemp (home) == nullptr)
        fail ("no home folder");

    setenv ("HOME", home, 1);

    // Kept for the whole run and never destroyed: libFuzzer leaves through exit().
    static auto* juceContext = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceContext);

    juce::AudioDeviceManager::AudioDeviceSetup noDevice;
    noDevice.inputDeviceName = noDevice.outputDeviceName = "Sorvane fuzzer: no device";
    holder = new juce::StandalonePluginHolder (nullptr, false, {}, &noDevice, {}, false);
    holder->deviceManager.closeAudioDevice();

    applicationOptions().getDefaultFile().getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto options = applicationOptions();

    if (! options.getDefaultFile().replaceWithData (data, size))
        fail ("cannot write the settings file");

    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (options);
        auto* settings = properties.getUserSettings();

        // What launching reads from the settings besides the plug-in's state.
        juce::ignoreUnused (settings->getXmlValue ("audioSetup"),
                            settings->getBoolValue ("shouldMuteInput", true),
                            settings->getIntValue ("windowX", -100),
                            settings->getIntValue ("windowY", -100));

        holder->settings.setNonOwned (settings);
        holder->reloadPluginState();
        holder->settings.reset();
    }

    for (auto* parameter : holder->processor->getParameters())
    {
        const auto value = parameter->getValue();

        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            fail ("parameter out of range", value);
    }

    juce::MemoryBlock saved;
    holder->processor->getStateInformation (saved);

    if (saved.isEmpty())
        fail ("saved state missing");

    return 0;
}
