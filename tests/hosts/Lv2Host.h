/*
 * Loads an LV2 plug-in library with dlopen, walks its lv2_descriptor entries to find the one whose
 * URI matches, and instantiates it with three features: URID mapping, a maximum block length
 * option and bounded block length. It then connects all nine ports to buffers the object owns.
 * Construction goes only through load. run copies the caller's two channels into the owned input
 * buffers, runs the plug-in and copies the outputs back. The features, options and URID map point
 * into the object itself, so its address must stay fixed for as long as the instance lives; the
 * unique_ptr keeps it so.
 */
#pragma once

// A bare LV2 host on the format's C API: it opens the bundle's library, instantiates the plug-in
// with the features a DAW offers it, and calls activate, run and deactivate itself, which the
// framework's own LV2 hosting only does around creating a new instance.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Lv2Host
{
    /** One stereo instance; its ports are the framework's layout: audio ins, audio outs, the
        event sequences in and out, latency, freewheeling, enabled. */
    class Plugin
    {
    public:
        static std::unique_ptr<Plugin> load (const std::string& library, const std::string& bundle, const std::string& uri,
                                             double sampleRate, int maxBlock, std::string& error)
        {
            // The buffers, options and features are built before the library is opened. On any
            // failure below, returning nullptr destroys p, and the destructor closes whatever
            // handle was opened.
            auto p = std::unique_ptr<Plugin> (new Plugin (maxBlock));
            p->handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);

            if (p->handle == nullptr)    { error = dlerror(); return nullptr; }

            const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (p->handle, "lv2_descriptor"));

            if (entry == nullptr)    { error = library + " has no lv2_descriptor"; return nullptr; }

            // Asks for descriptors by index until one has the wanted URI. If the URI is at index
            // 2, indices 0 and 1 are skipped and 2 ends the loop. A null descriptor means the list
            // is exhausted, which is an error.
            for (uint32_t i = 0; p->descriptor == nullptr; ++i)
            {
                const auto* d = entry (i);

                if (d == nullptr)    { error = "no plug-in " + uri + " in " + library; return nullptr; }
                if (uri == d->URI)   p->descriptor = d;
            }

            // The bundle path is passed with a trailing slash, and the features array ends with a
            // null pointer.
            p->instance = p->descriptor->instantiate (p->descriptor, sampleRate, (bundle + "/").c_str(), p->features.data());

            if (p->instance == nullptr)    { error = "the plug-in could not be instantiated"; return nullptr; }

            p->connectPorts();
            return p;
        }

        // Deactivation comes before cleanup, and both come before dlclose, because the
        // descriptor's functions live in the library being closed.
        ~Plugin()
        {
            if (instance != nullptr)
            {
                if (active)
                    descriptor->deactivate (instance);

                descriptor->cleanup (instance);
            }

            if (handle != nullptr)
                dlclose (handle);
        }

        void activate()      { descriptor->activate (instance); active = true; }
        void deactivate()    { descriptor->deactivate (instance); active = false; }

        /** Runs one block of at most maxBlock samples in place over the two channels. */
        void run (float* left, float* right, int numSamples)
        {
            // numSamples must not exceed maxBlock, the length of the owned input and output
            // buffers.
            std::copy (left, left + numSamples, inputs[0].begin());
            std::copy (right, right + numSamples, inputs[1].begin());
            // The plug-in overwrites the output sequence's size with what it wrote, so its
            // capacity is set again before each run: 1024 × 8 bytes minus the 8-byte atom header
            // gives 8184.
            eventsOut()->atom.size = (uint32_t) (eventsOutSpace.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            descriptor->run (instance, (uint32_t) numSamples);
            std::copy (outputs[0].begin(), outputs[0].begin() + numSamples, left);
            std::copy (outputs[1].begin(), outputs[1].begin() + numSamples, right);
        }

    private:
        explicit Plugin (int maxBlockIn) : maxBlock (maxBlockIn)
        {
            for (auto* channels : { &inputs, &outputs })
                for (auto& channel : *channels)
                    channel.assign ((size_t) maxBlock, 0.0f);

            // Advertises maxBlockLength as an Int that points at the maxBlock field. The all-zero
            // entry terminates the option list.
            options = { { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
                          { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } } };
            // Null-terminated, as instantiate expects.
            features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        }

        void connectPorts()
        {
            // An input sequence whose size covers only the body header, so it carries no events.
            eventsIn.atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), map (LV2_ATOM__Sequence) };
            // The output starts as an empty Chunk; run gives it its capacity.
            eventsOut()->atom = { 0, map (LV2_ATOM__Chunk) };

            // The array order is the port index, 0 to 8.
            void* const ports[] { inputs[0].data(), inputs[1].data(), outputs[0].data(), outputs[1].data(),
                                  &eventsIn, eventsOut(), &latency, &freeWheeling, &enabled };

            for (uint32_t i = 0; i < std::size (ports); ++i)
                descriptor->connect_port (instance, i, ports[i]);
        }

        LV2_URID map (const char* uri)
        {
            // emplace leaves an existing entry untouched, so a repeated URI keeps its ID. A new
            // URI gets the count before insertion plus one, so IDs start at 1: the constructor
            // maps maxBlockLength to 1 and Int to 2, and connectPorts maps Sequence to 3 and Chunk
            // to 4.
            return uris.emplace (uri, (LV2_URID) uris.size() + 1).first->second;
        }

        // Called by the plug-in, with the handle that mapData carries.
        static LV2_URID mapCallback (LV2_URID_Map_Handle h, const char* uri)    { return static_cast<Plugin*> (h)->map (uri); }

        void* handle = nullptr;
        const LV2_Descriptor* descriptor = nullptr;
        LV2_Handle instance = nullptr;
        bool active = false;
        int32_t maxBlock;

        std::map<std::string, LV2_URID> uris;
        // Hands the plug-in this object as the handle for mapCallback.
        LV2_URID_Map mapData { this, mapCallback };
        std::array<LV2_Options_Option, 2> options {};
        LV2_Feature mapFeature { LV2_URID__map, &mapData };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        std::array<const LV2_Feature*, 4> features {};

        std::array<std::vector<float>, 2> inputs, outputs;
        LV2_Atom_Sequence eventsIn {};
        // 8192 bytes held as 64-bit words, so the sequence starts on an 8-byte boundary.
        std::vector<uint64_t> eventsOutSpace = std::vector<uint64_t> (1024); // atoms are 64-bit aligned
        LV2_Atom_Sequence* eventsOut()    { return reinterpret_cast<LV2_Atom_Sequence*> (eventsOutSpace.data()); }
        // Values of the three control ports; enabled is 1 so the plug-in processes.
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    };
}
