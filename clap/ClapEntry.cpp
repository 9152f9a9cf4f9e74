// Sorvane.clap's entry: the one plug-in its factory makes, and how it describes itself. The names
// match the other formats': the same product, maker and version.

#include "ClapPlugin.h"

#include <cstring>

namespace
{
    // The host reads the features up to the null pointer that ends the list.
    const char* features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_EQUALIZER,
                                   CLAP_PLUGIN_FEATURE_STEREO, nullptr };

    uint32_t pluginCount (const clap_plugin_factory*)    { return 1; }

    const clap_plugin_descriptor* pluginDescriptor (const clap_plugin_factory*, uint32_t index)
    {
        // Only index 0 has a descriptor; any other index gets null.
        return index == 0 ? &ClapPlugin::descriptor : nullptr;
    }

    const clap_plugin* createPlugin (const clap_plugin_factory*, const clap_host* host, const char* id)
    {
        // A plug-in is made only for this descriptor's id, and only for a host whose CLAP version
        // the library accepts.
        if (id == nullptr || std::strcmp (id, ClapPlugin::descriptor.id) != 0)
            return nullptr;

        if (host == nullptr || ! clap_version_is_compatible (host->clap_version))
            return nullptr;

        return ClapPlugin::create (host);
    }

    // The factory's three callbacks, in the order the struct declares them.
    const clap_plugin_factory factory { pluginCount, pluginDescriptor, createPlugin };

    // Loading and unloading the library need no work of their own.
    bool entryInit (const char*)    { return true; }
    void entryDeinit()              {}

    const void* entryFactory (const char* id)
    {
        // Only the plug-in factory is offered; any other factory id gets null.
        return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    }
}

// The two empty strings leave the manual and support links blank.
const clap_plugin_descriptor ClapPlugin::descriptor {
    CLAP_VERSION_INIT,
    "com.keltrid.sorvane",
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    JucePlugin_ManufacturerWebsite,
    "",
    "",
    JucePlugin_VersionString,
    "Takes the excess low and low-mid energy out of a recording: three fixed bell cuts at 60, 250 and 500 Hz, "
    "band detectors that duck the cleaned signal when a band gets too loud, and a dry/wet mix.",
    features
};

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry { CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory };
