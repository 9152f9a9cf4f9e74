// Throws arbitrary text at the LV2 plug-in's state restore, as a host does: the built bundle
// (compiled in this tree with the sanitizers and coverage) is loaded by file and instantiated with
// the features the framework's LV2 wrapper asks for, and each input is handed to the state
// interface's restore() as the string property the wrapper stores its state under. The wrapper
// decodes that text before the plug-in sees it, so it is the wrapper's code that is fuzzed here.
//
// After every input the plug-in must still run: finite output, every parameter it reports
// finite and within its range, and its state stored again.

#include "lv2/atom/atom.h"
#include "lv2/atom/util.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/core/lv2.h"
#include "lv2/options/options.h"
#include "lv2/patch/patch.h"
#include "lv2/state/state.h"
#include "lv2/urid/urid.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    [[noreturn]] void fail (const char* what, double value = 0.0)
    {
        std::fprintf (stderr, "LV2 state fuzzer: %s (%g)\n", what, value);
        std::abort();
    }

    // Every parameter of the plug-in runs from 0 to 100 in the units LV2 reports.
    constexpr float largestParameterValue = 100.0f;
    constexpr int32_t blockSize = 64;

    std::vector<std::string> uris;

    LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    LV2_URID_Map uridMap { nullptr, mapUri };
    LV2_URID urid (const char* uri) { return mapUri (nullptr, uri); }

    struct Input { const uint8_t* data; size_t size; };

    // Hands out the fuzz bytes as the wrapper's state string, and nothing for any other key
    // (such as the wrapper's program number), as a host restoring a saved session does.
    const void* retrieveState (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        if (key != urid (JucePlugin_LV2URI ":StateString"))
            return nullptr;

        const auto* input = static_cast<const Input*> (handle);
        *size = input->size;
        *type = urid (LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return input->data;
    }

    LV2_State_Status storeState (LV2_State_Handle handle, uint32_t key, const void*, size_t size, uint32_t type, uint32_t)
    {
        if (key == urid (JucePlugin_LV2URI ":StateString") && type == urid (LV2_ATOM__String))
            *static_cast<size_t*> (handle) = size;

        return LV2_STATE_SUCCESS;
    }

    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle plugin = nullptr;
    const LV2_State_Interface* state = nullptr;
    std::vector<const LV2_Feature*> features;

    int numAudioPorts = 0;
    std::vector<std::vector<float>> audio;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;

    struct alignas (LV2_Atom_Sequence) AtomBuffer { uint8_t bytes[8192]; };
    AtomBuffer eventsIn, eventsOut;
    auto* sequenceIn = reinterpret_cast<LV2_Atom_Sequence*> (&eventsIn);
    auto* sequenceOut = reinterpret_cast<LV2_Atom_Sequence*> (&eventsOut);

    // The wrapper numbers its audio ports first, inputs then outputs, followed by the event
    // input and output, the latency, free-wheeling and enable ports: count them from the bundle.
    int countAudioPorts (const std::string& bundle)
    {
        std::ifstream ttl (bundle + "dsp.ttl");
        const std::string text { std::istreambuf_iterator<char> (ttl), {} };
        int count = 0;

        for (auto pos = text.find ("lv2:AudioPort"); pos != std::string::npos; pos = text.find ("lv2:AudioPort", pos + 1))
            ++count;

        return count;
    }

    void loadPlugin()
    {
        const std::string binary = SORVANE_LV2_BINARY;
        const auto bundle = binary.substr (0, binary.rfind ('/') + 1);
        auto* library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            fail (dlerror());

        using GetDescriptor = const LV2_Descriptor* (*) (uint32_t);
        auto getDescriptor = reinterpret_cast<GetDescriptor> (dlsym (library, "lv2_descriptor"));
        descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;

        if (descriptor == nullptr)
            fail ("no LV2 descriptor");

        static int32_t maxBlockLength = blockSize;
        static LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };
        static LV2_Feature mapFeature { LV2_URID__map, &uridMap };
        static LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        static LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        plugin = descriptor->instantiate (descriptor, 48000.0, bundle.c_str(), features.data());

        if (plugin == nullptr)
            fail ("instantiate failed");

        state = descriptor->extension_data != nullptr
                  ? static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface))
                  : nullptr;

        if (state == nullptr)
            fail ("no state interface");

        numAudioPorts = countAudioPorts (bundle);

        if (numAudioPorts == 0 || numAudioPorts % 2 != 0)
            fail ("unexpected audio ports", numAudioPorts);

        audio.assign ((size_t) numAudioPorts, std::vector<float> (blockSize));
        auto port = 0u;

        for (auto& channel : audio)
            descriptor->connect_port (plugin, port++, channel.data());

        for (auto* data : { (void*) sequenceIn, (void*) sequenceOut, (void*) &latency, (void*) &freeWheeling, (void*) &enabled })
            descriptor->connect_port (plugin, port++, data);

        if (descriptor->activate != nullptr)
            descriptor->activate (plugin);
    }

    // Runs one block and checks its audio and the parameter values it reports.
    void runBlock()
    {
        sequenceIn->atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), urid (LV2_ATOM__Sequence) };
        sequenceIn->body = { 0, 0 };
        sequenceOut->atom = { (uint32_t) (sizeof (eventsOut) - sizeof (LV2_Atom)), urid (LV2_ATOM__Chunk) };

        const auto numInputs = numAudioPorts / 2;

        for (int c = 0; c < numInputs; ++c)
            for (int i = 0; i < blockSize; ++i)
                audio[(size_t) c][(size_t) i] = 0.5f * std::sin (0.05f * (float) i);

        descriptor->run (plugin, blockSize);

        for (int c = numInputs; c < numAudioPorts; ++c)
            for (auto sample : audio[(size_t) c])
                if (! std::isfinite (sample))
                    fail ("output not finite", sample);

        if (sequenceOut->atom.type != urid (LV2_ATOM__Sequence))
            return;

        LV2_ATOM_SEQUENCE_FOREACH (sequenceOut, event)
        {
            if (event->body.type != urid (LV2_ATOM__Object))
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (object->body.otype != urid (LV2_PATCH__Set))
                continue;

            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urid (LV2_PATCH__value), &value, 0);

            if (value == nullptr || value->type != urid (LV2_ATOM__Float))
                fail ("parameter report without a value");

            const auto v = reinterpret_cast<const LV2_Atom_Float*> (value)->body;

            if (! std::isfinite (v) || v < 0.0f || v > largestParameterValue)
                fail ("parameter out of range", v);
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    loadPlugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Input input { data, size };
    state->restore (plugin, retrieveState, &input, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());

    runBlock();

    size_t storedSize = 0;

    if (state->save (plugin, storeState, &storedSize, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) != LV2_STATE_SUCCESS
        || storedSize == 0)
        fail ("state not stored again");

    return 0;
}
