// Throws arbitrary bytes at the CLAP plug-in's saved-state load, as a host does: the built
// Sorvane.clap (compiled in this tree with the sanitizers and coverage) is loaded by file through
// the format's C API, and each input reaches clap_plugin_state.load as a stream, read in pieces
// of a size the input picks. The CLAP bridge reads that stream before the plug-in sees a byte.
//
// After every input the plug-in must still answer: each parameter finite and within its range, a
// block processed into finite output, and a state saved that loads back to the same state.

#include "ClapHost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    [[noreturn]] void fail (const char* what, double value = 0.0)
    {
        std::fprintf (stderr, "CLAP state fuzzer: %s (%g)\n", what, value);
        std::abort();
    }

    // Kept for the whole run and never destroyed: libFuzzer leaves through exit(), by which time
    // the plug-in's own static objects are gone, as no host would have it.
    ClapHost::Plugin* plugin = nullptr;

    void checkParameters()
    {
        for (const auto& info : plugin->parameterInfos())
        {
            const auto v = plugin->value (info.id);
            if (! std::isfinite (v) || v < info.min_value || v > info.max_value)
                fail ("parameter out of range", v);
        }
    }

    void processBlock()
    {
        std::vector<float> left (256), right (256);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.5f * std::sin (0.05f * (float) i);

        std::vector<float*> channels { left.data(), right.data() };
        if (plugin->process (channels, 256) == CLAP_PROCESS_ERROR)
            fail ("process failed");

        for (auto* channel : channels)
            for (size_t i = 0; i < 256; ++i)
                if (! std::isfinite (channel[i]))
                    fail ("output not finite", channel[i]);
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::string error;
    plugin = ClapHost::load (SORVANE_CLAP_BINARY, error).release();

    if (plugin == nullptr || plugin->state == nullptr || plugin->params == nullptr)
        fail (error.empty() ? "no state or parameters" : error.c_str());

    if (! plugin->activate (48000.0, 256))
        fail ("cannot activate");

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> state (data, data + size);

    // Hosts read files in pieces of any size: the input's last byte picks one.
    const size_t chunks[] { 65536, 1, 3, 4096 };
    plugin->load (state, size > 0 ? chunks[data[size - 1] % 4] : 1);

    checkParameters();
    processBlock();

    std::vector<uint8_t> saved, again;
    if (! plugin->save (saved) || saved.empty())
        fail ("saved state missing");

    if (! plugin->load (saved))
        fail ("its own saved state does not load");

    if (! plugin->save (again) || again != saved)
    {
        // Both as text, past the 8-byte header.
        std::fprintf (stderr, "saved:    %.*s\nreloaded: %.*s\n", (int) saved.size() - 8, (const char*) saved.data() + 8,
                      (int) again.size() - 8, (const char*) again.data() + 8);
        fail ("its own saved state loads as another");
    }

    return 0;
}
