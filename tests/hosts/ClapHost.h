/*
 * Library owns the loaded file and its entry, and each Plugin made from it shares ownership, so
 * deinit and unloading wait for the last instance. Plugin creates one instance through the
 * factory, initialises it and fetches its extensions, then drives activate, process, flush, save,
 * load and pumpEvents. It also acts as the host: static extension tables reach back to the
 * instance through host_data, and restarts, rescans, dirty notices, output events and timers are
 * counted or recorded in public fields for tests to read. The thread-local audioThread flag, set
 * by the AudioThread guard, tells the plug-in's thread checks which calls run as audio-thread
 * calls. activate must come before process, and the destructor undoes processing, then activation,
 * then creation.
 */
#pragma once

// A small CLAP host of our own, on the format's C API alone: it loads Sorvane.clap by file as a
// DAW does, creates the plug-in through the entry's factory, and runs it with audio buffers,
// parameter events and state streams. The host tests and the CLAP state fuzzer share it.
// It offers the plug-in the host extensions a DAW offers (timers, thread checks, parameter and
// state notices) and runs the timers when asked to (pumpEvents).

#include "ClapInterface.h"

#if defined (_WIN32)
 #define NOMINMAX
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ClapHost
{
    /** The loaded file: its entry is initialised once and ended when the last plug-in is gone. */
    class Library
    {
    public:
        // Returns null with the reason in error at the first failing step: load, missing entry,
        // incompatible version, failed init or missing factory. The Library is already held by a
        // shared_ptr, so a null return destroys it; that calls deinit only if init succeeded, then
        // unloads the file.
        static std::shared_ptr<Library> open (const std::string& path, std::string& error)
        {
            auto library = std::shared_ptr<Library> (new Library());

           #if defined (_WIN32)
            library->handle = LoadLibraryA (path.c_str());
            if (library->handle == nullptr) { error = "cannot load " + path; return nullptr; }
            library->entry = reinterpret_cast<const clap_plugin_entry*> (GetProcAddress ((HMODULE) library->handle, "clap_entry"));
           #else
            // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than
            // mid-call; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
            library->handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library->handle == nullptr) { error = dlerror(); return nullptr; }
            library->entry = static_cast<const clap_plugin_entry*> (dlsym (library->handle, "clap_entry"));
           #endif

            if (library->entry == nullptr)                   { error = path + " has no clap_entry"; return nullptr; }
            if (! clap_version_is_compatible (library->entry->clap_version)) { error = "incompatible CLAP version"; return nullptr; }
            if (! library->entry->init (path.c_str()))        { error = "clap_entry.init failed"; return nullptr; }

            // Set before the factory check, so a file whose init succeeded still gets deinit when
            // it has no factory.
            library->initialised = true;
            library->factory = static_cast<const clap_plugin_factory*> (library->entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
            if (library->factory == nullptr)                 { error = "no plug-in factory"; return nullptr; }
            return library;
        }

        // deinit runs before the file is unloaded, because the entry's code lives in the file.
        ~Library()
        {
            if (initialised)
                entry->deinit();

           #if defined (_WIN32)
            if (handle != nullptr) FreeLibrary ((HMODULE) handle);
           #else
            if (handle != nullptr) dlclose (handle);
           #endif
        }

        // Both are set whenever open returns a Library.
        const clap_plugin_entry* entry = nullptr;
        const clap_plugin_factory* factory = nullptr;

    private:
        // Private, so a Library only exists inside the shared_ptr that open makes.
        Library() = default;
        void* handle = nullptr;
        bool initialised = false;
    };

    /** A parameter change at a sample of the next block, in the parameter's own units. */
    struct ParamChange
    {
        uint32_t sample;
        clap_id id;
        double value;
    };

    /** A parameter change event as a host sends it; `size` other than the event's own makes a
        malformed one. */
    inline clap_event_param_value paramValueEvent (uint32_t time, clap_id id, double value,
                                                   uint32_t size = sizeof (clap_event_param_value))
    {
        // Starts zero-initialised. The -1 note, port, channel and key follow the CLAP convention
        // for a change that targets no particular note or channel, and the null cookie leaves the
        // plug-in to find the parameter by id.
        clap_event_param_value e {};
        // Flags are 0, giving a plain event; only size can make it malformed.
        e.header = { size, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        e.cookie = nullptr;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        return e;
    }

    /** One plug-in instance and the host around it. */
    class Plugin
    {
    public:
        // Runs both steps; a failure in either returns null with error set, and the Library is
        // released with the Plugin.
        static std::unique_ptr<Plugin> create (std::shared_ptr<Library> library, std::string& error)
        {
            auto p = createUninitialised (std::move (library), error);
            if (p == nullptr || ! p->initialise (error))
                return nullptr;
            return p;
        }

        /** Only the factory's creation, which a host may call on any thread; initialise() then
            follows on the main thread. */
        static std::unique_ptr<Plugin> createUninitialised (std::shared_ptr<Library> library, std::string& error)
        {
            // Only index 0 is ever created, so a file with zero plug-ins or several is refused.
            if (library == nullptr || library->factory->get_plugin_count (library->factory) != 1)
            {
                error = "expected one plug-in in the file";
                return nullptr;
            }

            auto p = std::unique_ptr<Plugin> (new Plugin (std::move (library)));
            p->descriptor = p->library->factory->get_plugin_descriptor (p->library->factory, 0);
            // The host struct is handed over here, so the constructor must already have filled it
            // in.
            p->plugin = p->library->factory->create_plugin (p->library->factory, &p->host, p->descriptor->id);

            // The Plugin is destroyed with plugin still null, so its destructor calls nothing on
            // it.
            if (p->plugin == nullptr)
            {
                error = "the plug-in could not be created";
                return nullptr;
            }

            return p;
        }

        bool initialise (std::string& error)
        {
            // On failure the instance is destroyed at once and plugin is set to null, so the
            // destructor skips it.
            if (! plugin->init (plugin))
            {
                error = "the plug-in could not be initialised";
                plugin->destroy (plugin);
                plugin = nullptr;
                return false;
            }

            // Extensions are fetched only after init succeeds; any extension the plug-in does not
            // offer stays null.
            params     = static_cast<const clap_plugin_params*>      (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            state      = static_cast<const clap_plugin_state*>       (plugin->get_extension (plugin, CLAP_EXT_STATE));
            audioPorts = static_cast<const clap_plugin_audio_ports*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
            latency    = static_cast<const clap_plugin_latency*>     (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
            gui        = static_cast<const clap_plugin_gui*>         (plugin->get_extension (plugin, CLAP_EXT_GUI));
            timers     = static_cast<const clap_plugin_timer_support*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
            return true;
        }

        ~Plugin()
        {
            if (plugin == nullptr)
                return;

            // Teardown runs in reverse order of activate: stop_processing as an audio-thread call,
            // then deactivate, then destroy.
            if (processing)
            {
                const AudioThread onAudioThread;
                plugin->stop_processing (plugin);
            }
            if (active)
                plugin->deactivate (plugin);
            plugin->destroy (plugin);
        }

        // Activates with a minimum of 1 frame and a maximum of maxFrames. processing becomes true
        // only if both activation and start_processing succeed, and the destructor relies on these
        // two flags to undo only what succeeded.
        bool activate (double sampleRate, uint32_t maxFrames)
        {
            rate = sampleRate;
            active = plugin->activate (plugin, sampleRate, 1, maxFrames);
            // start_processing is an audio-thread call, so the thread is marked for the rest of
            // this function.
            const AudioThread onAudioThread;
            processing = active && plugin->start_processing (plugin);
            return processing;
        }

        /** Runs one block in place over the channels given, with these changes at their samples. */
        clap_process_status process (std::vector<float*>& channels, uint32_t frames,
                                     const std::vector<ParamChange>& changes = {})
        {
            auto events = eventsFor (changes);
            // Events must reach the plug-in in time order. stable_sort keeps changes at the same
            // sample in the order given: changes at samples 64, 0, 64 become 0, 64, 64, with the
            // two 64s still in their original order.
            std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.header.time < b.header.time; });

            // events and in must live to the end of the call, because the plug-in reads them
            // through pointers during process.
            InputEvents in { &events };
            const auto out = outputEvents();

            // Separate input and output buffers, as most hosts give them; the result goes back in place.
            std::vector<std::vector<float>> outputs (channels.size(), std::vector<float> (frames));
            std::vector<float*> outputPointers;
            for (auto& o : outputs)
                outputPointers.push_back (o.data());

            clap_audio_buffer input {}, output {};
            input.data32 = channels.data();
            input.channel_count = (uint32_t) channels.size();
            output.data32 = outputPointers.data();
            output.channel_count = (uint32_t) channels.size();

            clap_process process {};
            // steadyTime counts frames since this Plugin was made and advances after each block,
            // so three blocks of 256 run at steady times 0, 256 and 512.
            process.steady_time = (int64_t) steadyTime;
            process.frames_count = frames;
            process.audio_inputs = &input;
            process.audio_outputs = &output;
            process.audio_inputs_count = 1;
            process.audio_outputs_count = 1;
            process.in_events = in.get();
            process.out_events = &out;

            // Marks this thread as the audio thread only for the process call; the previous mark
            // comes back when the function returns.
            const AudioThread onAudioThread;
            const auto status = plugin->process (plugin, &process);
            steadyTime += frames;

            // Each output channel is copied back over its input, so the caller finds the result in
            // its own buffers.
            for (size_t ch = 0; ch < channels.size(); ++ch)
                std::copy (outputs[ch].begin(), outputs[ch].end(), channels[ch]);

            return status;
        }

        /** Sends parameter changes outside processing, as a host does while stopped. */
        void flush (const std::vector<ParamChange>& changes)
        {
            auto events = eventsFor (changes);
            InputEvents in { &events };
            const auto out = outputEvents();
            // While processing, a host flushes from its audio thread.
            const AudioThread onAudioThread (processing);
            // When not processing, the guard gets false and leaves the thread's mark as it was.
            // Output events sent during flush land in sent, as they do from process.
            params->flush (plugin, in.get(), &out);
        }

        std::vector<clap_param_info> parameterInfos() const
        {
            std::vector<clap_param_info> infos;
            // Infos the plug-in refuses are skipped, so a position in the result may differ from
            // the plug-in's own index.
            for (uint32_t i = 0; i < params->count (plugin); ++i)
            {
                clap_param_info info {};
                if (params->get_info (plugin, i, &info))
                    infos.push_back (info);
            }
            return infos;
        }

        /** The parameter's id by its name; CLAP_INVALID_ID if none has it. */
        clap_id idOf (const std::string& name) const
        {
            // The first parameter with an exactly equal name wins.
            for (const auto& info : parameterInfos())
                if (name == info.name)
                    return info.id;
            return CLAP_INVALID_ID;
        }

        double value (clap_id id) const
        {
            // If get_value leaves v unwritten, for example on an unknown id, -1 comes back.
            double v = -1.0;
            params->get_value (plugin, id, &v);
            return v;
        }

        std::string text (clap_id id, double v) const
        {
            char buffer[256] {};
            return params->value_to_text (plugin, id, v, buffer, sizeof (buffer)) ? std::string (buffer) : std::string ("<none>");
        }

        bool save (std::vector<uint8_t>& bytes) const
        {
            bytes.clear();
            // The write callback appends every byte it is given and reports all of them as
            // written, so the plug-in never sees a short write.
            clap_ostream stream { &bytes, [] (const clap_ostream* s, const void* data, uint64_t size) -> int64_t
            {
                auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
                out.insert (out.end(), static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + size);
                return (int64_t) size;
            } };
            return state->save (plugin, &stream);
        }

        /** Hands the plug-in a state as a stream of `chunk`-byte reads; a read error after
            `failAfter` bytes if that is not negative. */
        bool load (const std::vector<uint8_t>& bytes, size_t chunk = 65536, int64_t failAfter = -1) const
        {
            struct Reader { const std::vector<uint8_t>* bytes; size_t chunk; int64_t failAfter; size_t at; };
            // A chunk of 0 is raised to 1; otherwise n below would always be 0, and every read
            // would look like the end of the stream.
            Reader reader { &bytes, std::max<size_t> (chunk, 1), failAfter, 0 };
            clap_istream stream { &reader, [] (const clap_istream* s, void* buffer, uint64_t size) -> int64_t
            {
                auto& r = *static_cast<Reader*> (s->ctx);
                // The check comes before the read, so bytes pass until the count reaches
                // failAfter. With chunk 10 and failAfter 25, reads give 10, 10 and 10, since 20 is
                // still under 25, and then -1 from then on.
                if (r.failAfter >= 0 && r.at >= (size_t) r.failAfter)
                    return -1;
                // Once every byte has been read, n is 0 and the read returns 0.
                const auto n = std::min<size_t> ({ (size_t) size, r.chunk, r.bytes->size() - r.at });
                if (n > 0)
                    std::memcpy (buffer, r.bytes->data() + r.at, n);
                r.at += n;
                return (int64_t) n;
            } };
            return state->load (plugin, &stream);
        }

        /** Runs the timers the plug-in registered, for this long. */
        void pumpEvents (int milliseconds)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

            // do-while fires the timers at least once, even for 0 milliseconds.
            do
            {
                // Iterates over a copy of the map, so a timer callback that registers or
                // unregisters timers does not disturb the loop. Every registered timer fires on
                // each pass, about every 5 ms, whatever period it asked for.
                for (const auto& [id, period] : std::map<clap_id, uint32_t> (timerPeriods))
                    if (timers != nullptr)
                        timers->on_timer (plugin, id);

                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            while (std::chrono::steady_clock::now() < end);
        }

        const clap_plugin_descriptor* descriptor = nullptr;
        const clap_plugin* plugin = nullptr;
        const clap_plugin_params* params = nullptr;
        const clap_plugin_state* state = nullptr;
        const clap_plugin_audio_ports* audioPorts = nullptr;
        const clap_plugin_latency* latency = nullptr;
        const clap_plugin_gui* gui = nullptr;
        const clap_plugin_timer_support* timers = nullptr;

        // Counts of the host calls the plug-in made: state marked dirty, restarts requested, and
        // rescans whose flags include values.
        int stateMarkedDirty = 0;
        int restartsRequested = 0;
        int valueRescans = 0;

        /** What the plug-in sent the host: each event's type, parameter and value. */
        struct SentEvent { uint16_t type; clap_id id; double value; };
        // Filled from output events during process and flush. Only parameter values and gesture
        // begins and ends are recorded, with value 0 for gestures, and nothing here clears it.
        std::vector<SentEvent> sent;

    private:
        // host_data points back at this Plugin so the static callbacks can find it through self;
        // it stays valid because the Plugin lives behind a unique_ptr and is never moved.
        explicit Plugin (std::shared_ptr<Library> l) : library (std::move (l))
        {
            host.clap_version = CLAP_VERSION;
            host.host_data = this;
            host.name = "Sorvane host test";
            host.vendor = "Keltrid";
            host.url = "https://keltrid.com";
            host.version = "1.0";
            host.get_extension = getExtension;
            host.request_restart = [] (const clap_host* h) { self (h).restartsRequested++; };
            // Process requests are ignored; blocks run only when a test calls process.
            host.request_process = [] (const clap_host*) {};
            // Runs on_main_thread straight away, on whichever thread made the request.
            host.request_callback = [] (const clap_host* h)
            {
                auto& p = self (h);
                if (p.plugin != nullptr)
                    p.plugin->on_main_thread (p.plugin);
            };
        }

        static Plugin& self (const clap_host* h)    { return *static_cast<Plugin*> (h->host_data); }

        static std::vector<clap_event_param_value> eventsFor (const std::vector<ParamChange>& changes)
        {
            std::vector<clap_event_param_value> events;
            for (const auto& c : changes)
                events.push_back (paramValueEvent (c.sample, c.id, c.value));
            return events;
        }

        clap_output_events outputEvents()
        {
            // ctx is this Plugin, so events land in the instance's sent vector, and every push is
            // accepted.
            return { this, [] (const clap_output_events* list, const clap_event_header* e)
            {
                auto& p = *static_cast<Plugin*> (list->ctx);
                if (e->type == CLAP_EVENT_PARAM_VALUE)
                {
                    // The cast is valid because the type check picked a parameter-value event.
                    const auto& v = *reinterpret_cast<const clap_event_param_value*> (e);
                    p.sent.push_back ({ e->type, v.param_id, v.value });
                }
                else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
                {
                    p.sent.push_back ({ e->type, reinterpret_cast<const clap_event_param_gesture*> (e)->param_id, 0.0 });
                }
                return true;
            } };
        }

        // Presents a vector of events as a CLAP input list; size and get both reach the vector
        // through ctx.
        struct InputEvents
        {
            std::vector<clap_event_param_value>* events;
            clap_input_events list { this,
                [] (const clap_input_events* l) { return (uint32_t) static_cast<InputEvents*> (l->ctx)->events->size(); },
                [] (const clap_input_events* l, uint32_t i) -> const clap_event_header*
                {
                    auto& e = *static_cast<InputEvents*> (l->ctx)->events;
                    // An out-of-range index gets null instead of reading past the vector.
                    return i < e.size() ? &e[i].header : nullptr;
                } };
            // ctx is set again on each call, so a copied or moved InputEvents points at itself,
            // not at the object it came from.
            const clap_input_events* get()    { list.ctx = this; return &list; }
        };

        // The tables are static and shared by all instances, and each callback finds its instance
        // through self(host). Any name not listed gets null, which tells the plug-in the host
        // lacks that extension.
        static const void* getExtension (const clap_host* h, const char* id)
        {
            // Any thread not marked counts as the main thread, and a marked one as the audio
            // thread.
            static const clap_host_thread_check threadCheck {
                [] (const clap_host*) { return ! audioThread; },
                [] (const clap_host*) { return audioThread; } };
            static const clap_host_params hostParams {
                [] (const clap_host* host, clap_param_rescan_flags flags) { if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0) self (host).valueRescans++; },
                [] (const clap_host*, clap_id, clap_param_clear_flags) {},
                [] (const clap_host*) {} };
            static const clap_host_state hostState { [] (const clap_host* host) { self (host).stateMarkedDirty++; } };
            static const clap_host_latency hostLatency { [] (const clap_host*) {} };
            // Timer ids start at 1 and go up with each registration, never reused. The period is
            // stored, but pumpEvents does not use it.
            static const clap_host_timer_support timerSupport {
                [] (const clap_host* host, uint32_t period, clap_id* timerId)
                {
                    auto& p = self (host);
                    *timerId = p.nextTimer++;
                    p.timerPeriods[*timerId] = period;
                    return true;
                },
                [] (const clap_host* host, clap_id timerId) { return self (host).timerPeriods.erase (timerId) == 1; } };

            (void) h;
            const std::string name (id);
            if (name == CLAP_EXT_THREAD_CHECK)     return &threadCheck;
            if (name == CLAP_EXT_PARAMS)           return &hostParams;
            if (name == CLAP_EXT_STATE)            return &hostState;
            if (name == CLAP_EXT_LATENCY)          return &hostLatency;
            if (name == CLAP_EXT_TIMER_SUPPORT)    return &timerSupport;
            return nullptr;
        }

    public:
        /** True on the thread that is processing, for the plug-in's thread checks. */
        static inline thread_local bool audioThread = false;

        /** Marks this thread as the audio thread for a call the format makes there. */
        struct AudioThread
        {
            // Marks the thread if asked, and the destructor restores the previous flag, so nested
            // guards unwind in order; with mark false the flag is left as it was.
            explicit AudioThread (bool mark = true) : was (audioThread)    { audioThread = audioThread || mark; }
            ~AudioThread()                                                 { audioThread = was; }
            bool was;
        };

    private:
        // Keeps the Library alive for as long as the Plugin lives; members are destroyed after the
        // destructor body, so destroy runs before the file can be unloaded.
        std::shared_ptr<Library> library;
        clap_host host {};
        // Set by activate.
        bool active = false, processing = false;
        double rate = 0.0;
        uint64_t steadyTime = 0;
        clap_id nextTimer = 1;
        std::map<clap_id, uint32_t> timerPeriods;
    };

    /** Loads the file and creates one plug-in from it; null with the reason in `error`. */
    inline std::unique_ptr<Plugin> load (const std::string& path, std::string& error)
    {
        // Both steps share error; a null Library makes create return null as well.
        return Plugin::create (Library::open (path, error), error);
    }
}
