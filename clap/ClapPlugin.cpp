/*
 * Adapts the framework's audio processor to the CLAP plug-in interface. The host's C callbacks
 * land in ClapCallbacks, which forward to the instance: init builds the processor and the
 * parameter id table, activate prepares it, and process splits each host block at parameter events
 * and runs the processor span by span. Changes made on the plug-in side come back through the
 * processor's listener into a fixed queue, which process or flush drains as output events. State
 * is saved and loaded as the processor's own bytes, and the window is handed to ClapGui.
 */
#include "ClapPlugin.h"

#include "ClapGui.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
    // Set while a change from the host is handed to a parameter, so that it is not sent back.
    thread_local bool applyingHostChange = false;

    // A saved state is at most 64 KiB of text; the VST3 adds a short trailer of its own. Anything
    // far beyond is refused before it is read whole.
    constexpr size_t maxStateBytes = 1 << 20;

    /** A value in the parameter's own units, held to its range, as the parameter stores it. */
    float normalisedWithinRange (const juce::RangedAudioParameter& parameter, double value)
    {
        const auto& range = parameter.getNormalisableRange();
        // Clamps to the range, then normalises; for example, 150 on a 0 to 100 range becomes 100,
        // then 1.0.
        return parameter.convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, value));
    }

    void copyText (char* destination, uint32_t size, const juce::String& text)
    {
        // A zero size leaves no room even for the terminator, so nothing is written.
        if (size > 0)
            text.copyToUTF8 (destination, size);
    }
}

//==============================================================================
// The C callbacks the host calls, each passing on to the instance.
struct ClapCallbacks
{
    static ClapPlugin& self (const clap_plugin* p)    { return ClapPlugin::from (p); }

    static bool init (const clap_plugin* p)                                   { return self (p).init(); }
    // The clap_plugin the host holds is a member of the instance, so the host's pointer ends with
    // this delete.
    static void destroy (const clap_plugin* p)                                { delete &self (p); }
    static bool activate (const clap_plugin* p, double rate, uint32_t minFrames, uint32_t maxFrames)
                                                                              { return self (p).activate (rate, minFrames, maxFrames); }
    static void deactivate (const clap_plugin* p)                             { self (p).deactivate(); }
    // Starting and stopping need no work, since activate has already prepared the processor.
    static bool startProcessing (const clap_plugin*)                          { return true; }
    static void stopProcessing (const clap_plugin*)                           {}
    static void reset (const clap_plugin* p)                                  { self (p).reset(); }
    static clap_process_status process (const clap_plugin* p, const clap_process* data) { return self (p).process (data); }
    static const void* getExtension (const clap_plugin* p, const char* id)    { return self (p).getExtension (id); }
    // Nothing is ever scheduled onto the host's main thread, so this has nothing to run.
    static void onMainThread (const clap_plugin*)                             {}

    // The table is built once in init, so the count does not change afterwards.
    static uint32_t paramsCount (const clap_plugin* p)                        { return (uint32_t) self (p).parameters.size(); }
    static bool paramsInfo (const clap_plugin* p, uint32_t index, clap_param_info* info)
                                                                              { return self (p).getParameterInfo (index, info); }
    static bool paramsValue (const clap_plugin* p, clap_id id, double* value) { return self (p).getParameterValue (id, value); }
    static bool paramsToText (const clap_plugin* p, clap_id id, double value, char* text, uint32_t size)
                                                                              { return self (p).parameterValueToText (id, value, text, size); }
    static bool paramsFromText (const clap_plugin* p, clap_id id, const char* text, double* value)
                                                                              { return self (p).parameterTextToValue (id, text, value); }
    static void paramsFlush (const clap_plugin* p, const clap_input_events* in, const clap_output_events* out)
                                                                              { self (p).flushParameters (in, out); }

    static bool stateSave (const clap_plugin* p, const clap_ostream* stream)  { return self (p).saveState (stream); }
    static bool stateLoad (const clap_plugin* p, const clap_istream* stream)  { return self (p).loadState (stream); }

    static uint32_t portsCount (const clap_plugin*, bool)                     { return 1; }
    static bool portsInfo (const clap_plugin* p, uint32_t index, bool isInput, clap_audio_port_info* info)
    {
        if (index != 0 || info == nullptr)
            return false;

        // The port's width follows the processor's own layout for its first bus.
        const auto channels = self (p).processor->getChannelCountOfBus (isInput, 0);
        // Input 0 and output 1 name each other as in-place pairs, so a host may pass one buffer
        // for both; processSpan then skips the copy.
        info->id = isInput ? 0 : 1;
        copyText (info->name, sizeof (info->name), isInput ? "Input" : "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = (uint32_t) channels;
        info->port_type = channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        info->in_place_pair = isInput ? 1 : 0;
        return true;
    }

    // A negative latency from the processor is reported as 0.
    static uint32_t latency (const clap_plugin* p)    { return (uint32_t) juce::jmax (0, self (p).processor->getLatencySamples()); }

    // Static tables, so the addresses getExtension hands out stay valid for as long as the library
    // is loaded.
    static constexpr clap_plugin_params params { paramsCount, paramsInfo, paramsValue, paramsToText, paramsFromText, paramsFlush };
    static constexpr clap_plugin_state state { stateSave, stateLoad };
    static constexpr clap_plugin_audio_ports audioPorts { portsCount, portsInfo };
    static constexpr clap_plugin_latency latencyExtension { latency };
};

//==============================================================================
const clap_plugin* ClapPlugin::create (const clap_host* host)
{
    if (host == nullptr)
        return nullptr;

    // Freed by the destroy callback.
    auto* instance = new ClapPlugin (host);
    return &instance->plugin;
}

ClapPlugin::ClapPlugin (const clap_host* h) : host (h)
{
    // The host finds the descriptor and the instance through these fields, and each callback
    // recovers the instance from the clap_plugin it is given.
    plugin.desc = &descriptor;
    plugin.plugin_data = this;
    plugin.init = ClapCallbacks::init;
    plugin.destroy = ClapCallbacks::destroy;
    plugin.activate = ClapCallbacks::activate;
    plugin.deactivate = ClapCallbacks::deactivate;
    plugin.start_processing = ClapCallbacks::startProcessing;
    plugin.stop_processing = ClapCallbacks::stopProcessing;
    plugin.reset = ClapCallbacks::reset;
    plugin.process = ClapCallbacks::process;
    plugin.get_extension = ClapCallbacks::getExtension;
    plugin.on_main_thread = ClapCallbacks::onMainThread;
}

ClapPlugin::~ClapPlugin()
{
    // The window goes first, because its frame tells the processor that the editor is being
    // deleted.
    gui.reset();

    if (processor != nullptr)
    {
        // A host that destroys without deactivating still gets the processor's resources released.
        processor->removeListener (this);

        if (active)
            processor->releaseResources();
    }

    processor.reset();
}

bool ClapPlugin::init()
{
    // A second init keeps what the first one built.
    if (processor != nullptr)
        return true;

    // hostParams may stay null; every later use checks it first.
    if (host->get_extension != nullptr)
        hostParams = static_cast<const clap_host_params*> (host->get_extension (host, CLAP_EXT_PARAMS));

    processor.reset (createPluginFilter());

    if (processor == nullptr)
        return false;

    for (auto* p : processor->getParameters())
    {
        // Every parameter must be ranged, since ids, ranges and texts all go through the
        // normalisable range; one that is not fails init.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            return false;

        // The id stays the same from version to version, as long as the parameter's ID does:
        // hosts keep automation by it.
        parameters.push_back ({ ranged, (clap_id) (juce::uint32) ranged->getParameterID().hashCode() });
    }

    // Two parameters hashing to the same id fail init, because the host could not tell them apart.
    for (size_t i = 0; i < parameters.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (parameters[i].id == parameters[j].id || parameters[i].id == CLAP_INVALID_ID)
                return false;

    // The listener is added only after the table is complete, so every index it reports maps to an
    // entry.
    processor->addListener (this);
    gui = std::make_unique<ClapGui> (*this);
    return true;
}

bool ClapPlugin::activate (double sampleRate, uint32_t, uint32_t maxFramesCount)
{
    if (processor == nullptr)
        return false;

    // Clamped to 1 through 1048576 frames; a host that says 0 gets 1.
    maxFrames = juce::jlimit<uint32_t> (1, 1u << 20, maxFramesCount);
    // Two spare channels of maxFrames each, for outputs the host does not provide.
    spareChannel.assign ((size_t) maxFrames * 2, 0.0f);
    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
    processor->prepareToPlay (sampleRate, (int) maxFrames);
    // process refuses every block until this is set.
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    // Releasing only while active makes a second deactivate harmless.
    if (active)
        processor->releaseResources();

    active = false;
}

void ClapPlugin::reset()
{
    if (processor != nullptr)
        processor->reset();
}

const void* ClapPlugin::getExtension (const char* id) const
{
    // Nothing is offered before init, when there is no processor to answer for.
    if (id == nullptr || processor == nullptr)
        return nullptr;

    const juce::StringRef name (id);

    if (name == juce::StringRef (CLAP_EXT_PARAMS))       return &ClapCallbacks::params;
    if (name == juce::StringRef (CLAP_EXT_STATE))        return &ClapCallbacks::state;
    if (name == juce::StringRef (CLAP_EXT_AUDIO_PORTS))  return &ClapCallbacks::audioPorts;
    if (name == juce::StringRef (CLAP_EXT_LATENCY))      return &ClapCallbacks::latencyExtension;
    if (name == juce::StringRef (CLAP_EXT_GUI))          return ClapGui::extension();
    return nullptr;
}

//==============================================================================
clap_process_status ClapPlugin::process (const clap_process* p)
{
    // No block is run before activate or after deactivate.
    if (p == nullptr || ! active)
        return CLAP_PROCESS_ERROR;

    const juce::ScopedNoDenormals noDenormals;
    // Changes made on the plug-in side since the last block reach the host first.
    sendQueuedChanges (p->out_events);

    // The block is split where a parameter changes, so that each change takes effect at its
    // own sample, as the host placed it.
    const auto* events = p->in_events;
    const auto numEvents = events != nullptr ? events->size (events) : 0;
    const auto eventAt = [events] (uint32_t i) { return events->get (events, i); };
    uint32_t next = 0;

    // Example: 512 frames with an event at 100 and maxFrames 256 run as 0 to 100, 100 to 356, then
    // 356 to 512, with the event applied before the second span.
    for (uint32_t position = 0; position < p->frames_count;)
    {
        for (; next < numEvents; ++next)
        {
            const auto* event = eventAt (next);

            // Events at or before the current position are applied before the span starts; a null
            // event is passed on, and applyEvent ignores it.
            if (event != nullptr && event->time > position)
                break;

            applyEvent (event);
        }

        auto end = p->frames_count;

        // A null event does not shorten the span.
        if (next < numEvents)
            if (const auto* event = eventAt (next))
                end = juce::jmin (end, event->time);

        // A span never exceeds maxFrames, so it fits the spare channels and the size the processor
        // was prepared for.
        end = juce::jmin (end, position + maxFrames);
        processSpan (*p, position, end - position);
        position = end;
    }

    // Events timed at or past the block's end take effect after all of its audio.
    for (; next < numEvents; ++next)
        applyEvent (eventAt (next));

    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::processSpan (const clap_process& p, uint32_t start, uint32_t length)
{
    // Only the first port on each side is used.
    auto* out = p.audio_outputs_count > 0 ? p.audio_outputs : nullptr;
    const auto* in = p.audio_inputs_count > 0 ? p.audio_inputs : nullptr;

    if (out == nullptr || out->data32 == nullptr || length == 0)
        return;

    // No output channel is marked constant.
    out->constant_mask = 0;

    // The processor runs its own layout's channels; what the host did not hand over is made up
    // of silence and goes nowhere.
    const auto numChannels = juce::jmin (2, processor->getTotalNumOutputChannels());
    float* channels[2] {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto c = (uint32_t) ch;
        // The host's channel is offset to the span's start; a missing one writes into its own
        // slice of the spare buffer.
        auto* destination = c < out->channel_count && out->data32[c] != nullptr ? out->data32[c] + start
                                                                                 : spareChannel.data() + (size_t) ch * maxFrames;
        const auto* source = in != nullptr && in->data32 != nullptr && c < in->channel_count && in->data32[c] != nullptr
                               ? in->data32[c] + start : nullptr;

        // A missing input is silence; an in-place pair needs no copy; memmove allows the two
        // ranges to overlap.
        if (source == nullptr)
            std::fill (destination, destination + length, 0.0f);
        else if (source != destination)
            std::memmove (destination, source, length * sizeof (float));

        channels[ch] = destination;
    }

    // The buffer refers to these channel pointers; processing writes straight into them.
    juce::AudioBuffer<float> buffer (channels, numChannels, (int) length);
    juce::MidiBuffer midi;
    // The processor's callback lock is held for the block, so anything else taking that lock waits
    // until the block is done.
    const juce::ScopedLock lock (processor->getCallbackLock());

    // A suspended processor outputs silence for the span.
    if (processor->isSuspended())
        buffer.clear();
    else
        processor->processBlock (buffer, midi);
}

//==============================================================================
const ClapPlugin::Parameter* ClapPlugin::findParameter (clap_id id) const
{
    // A linear search through a table of a few entries.
    for (const auto& p : parameters)
        if (p.id == id)
            return &p;

    return nullptr;
}

bool ClapPlugin::getParameterInfo (uint32_t index, clap_param_info* info) const
{
    if (index >= parameters.size() || info == nullptr)
        return false;

    const auto& p = parameters[index];
    const auto& range = p.parameter->getNormalisableRange();
    *info = {};
    info->id = p.id;
    // Every parameter is automatable, and none has other flags.
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    info->cookie = nullptr;
    // The name is cut to leave room for the terminator.
    copyText (info->name, sizeof (info->name), p.parameter->getName (CLAP_NAME_SIZE - 1));
    copyText (info->module, sizeof (info->module), {});
    info->min_value = range.start;
    info->max_value = range.end;
    // Converted to plain units, like min_value and max_value.
    info->default_value = p.parameter->convertFrom0to1 (p.parameter->getDefaultValue());
    return true;
}

bool ClapPlugin::getParameterValue (clap_id id, double* value) const
{
    const auto* p = findParameter (id);

    if (p == nullptr || value == nullptr)
        return false;

    *value = p->parameter->convertFrom0to1 (p->parameter->getValue());
    return true;
}

bool ClapPlugin::parameterValueToText (clap_id id, double value, char* text, uint32_t size) const
{
    const auto* p = findParameter (id);

    // Non-finite values have no text.
    if (p == nullptr || text == nullptr || size == 0 || ! std::isfinite (value))
        return false;

    // The texts the VST3 shows for the same values.
    const auto normalised = normalisedWithinRange (*p->parameter, value);
    // The text is limited to leave room for the terminator.
    copyText (text, size, p->parameter->getText (normalised, (int) size - 1));
    return true;
}

bool ClapPlugin::parameterTextToValue (clap_id id, const char* text, double* value) const
{
    const auto* p = findParameter (id);

    if (p == nullptr || text == nullptr || value == nullptr)
        return false;

    const auto t = juce::String::fromUTF8 (text);

    // Text without any digit is refused, so the host does not get whatever the parameter would
    // make of it.
    if (! t.containsAnyOf ("0123456789"))
        return false;

    *value = p->parameter->convertFrom0to1 (p->parameter->getValueForText (t));
    return true;
}

void ClapPlugin::flushParameters (const clap_input_events* in, const clap_output_events* out)
{
    // Every input event is applied before the queue is sent, so one flush answers both ways.
    if (in != nullptr)
        for (uint32_t i = 0, n = in->size (in); i < n; ++i)
            applyEvent (in->get (in, i));

    sendQueuedChanges (out);
}

void ClapPlugin::applyEvent (const clap_event_header* event)
{
    // Only full-sized core parameter-value events are read; anything else is skipped.
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE
        || event->size < sizeof (clap_event_param_value))
        return;

    const auto& change = *reinterpret_cast<const clap_event_param_value*> (event);
    const auto* p = findParameter (change.param_id);

    // A value that is not a number changes nothing; one beyond the range, infinities among them,
    // is held to it, as in the VST3.
    if (p == nullptr || std::isnan (change.value))
        return;

    const auto normalised = normalisedWithinRange (*p->parameter, change.value);

    // An unchanged value neither sets the parameter nor notifies listeners.
    if (juce::approximatelyEqual (p->parameter->getValue(), normalised))
        return;

    // The listener callbacks below run on this thread and see the flag, so the host's own change
    // is not queued back to it; the setter restores the old value afterwards.
    const juce::ScopedValueSetter<bool> fromHost (applyingHostChange, true);
    p->parameter->setValue (normalised);
    p->parameter->sendValueChangedMessageToListeners (normalised);
}

//==============================================================================
void ClapPlugin::queueChange (uint16_t type, int parameterIndex, float normalisedValue)
{
    // Changes the host just made, and indices outside the table, are not queued.
    if (applyingHostChange || ! juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        return;

    const auto& p = parameters[(size_t) parameterIndex];
    // Stored in plain units; for example, 0.5 on a 0 to 100 range is queued as 50.
    const QueuedChange change { type, p.id, p.parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue)) };

    // A full queue (a host that has not asked for it in a long while) drops this value, but
    // still takes the gesture's start or end once there is room.
    const auto scope = queue.write (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return;

    queued[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = change;

    // Asks the host to call flush or process soon, so the queue gets drained.
    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    queueChange (CLAP_EVENT_PARAM_VALUE, index, value);
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // A gesture event carries the parameter's current value too, though only its id is sent.
    if (juce::isPositiveAndBelow (index, (int) parameters.size()))
        queueChange (CLAP_EVENT_PARAM_GESTURE_BEGIN, index, parameters[(size_t) index].parameter->getValue());
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (juce::isPositiveAndBelow (index, (int) parameters.size()))
        queueChange (CLAP_EVENT_PARAM_GESTURE_END, index, parameters[(size_t) index].parameter->getValue());
}

void ClapPlugin::sendQueuedChanges (const clap_output_events* out)
{
    // Everything queued is taken at once, and the scope releases the slots when it ends.
    const auto scope = queue.read (queue.getNumReady());

    const auto send = [this, out] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            // With nowhere to send them, the queued entries are still consumed and dropped.
            if (out == nullptr || out->try_push == nullptr)
                continue;

            const auto& change = queued[(size_t) i];

            if (change.type == CLAP_EVENT_PARAM_VALUE)
            {
                clap_event_param_value event {};
                // Time 0 and no flags: the change belongs at the block's start.
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                event.param_id = change.id;
                // -1 leaves the note, port, channel and key unspecified.
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = change.value;
                out->try_push (out, &event.header);
            }
            else
            {
                // A gesture event carries only its type and parameter id.
                clap_event_param_gesture event {};
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 };
                event.param_id = change.id;
                out->try_push (out, &event.header);
            }
        }
    };

    send (scope.startIndex1, scope.blockSize1);
    send (scope.startIndex2, scope.blockSize2);
}

//==============================================================================
bool ClapPlugin::saveState (const clap_ostream* stream)
{
    if (stream == nullptr || stream->write == nullptr)
        return false;

    juce::MemoryBlock data;
    processor->getStateInformation (data);

    const auto* bytes = static_cast<const char*> (data.getData());
    size_t written = 0;

    while (written < data.getSize())
    {
        // Streams may take less than asked, so the write repeats on the remainder.
        const auto n = stream->write (stream, bytes + written, data.getSize() - written);

        // A stream that takes nothing fails the save rather than keep it waiting for ever.
        if (n <= 0)
            return false;

        // Counted no further than what remains, even if a stream reports more.
        written += juce::jmin ((size_t) n, data.getSize() - written);
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream* stream)
{
    if (stream == nullptr || stream->read == nullptr)
        return false;

    juce::MemoryBlock data;
    // Read in 4 KiB chunks until the stream reports its end.
    char block[4096];

    for (;;)
    {
        const auto n = stream->read (stream, block, sizeof (block));

        // 0 means the end of the stream.
        if (n == 0)
            break;

        // An error, a count larger than the chunk, or a total beyond 1 MiB fails the load before
        // more is read.
        if (n < 0 || (size_t) n > sizeof (block) || data.getSize() + (size_t) n > maxStateBytes)
            return false;

        data.append (block, (size_t) n);
    }

    // A state the plug-in would refuse is reported to the host as not loaded; the settings stay.
    if (KTSorvaneAudioProcessor::readStateXml (data.getData(), (int) data.getSize()) == nullptr)
        return false;

    {
        // The restored values are the host's to read again, not changes to send back to it.
        const juce::ScopedValueSetter<bool> fromHost (applyingHostChange, true);
        // Only reached after readStateXml accepts the same bytes.
        processor->setStateInformation (data.getData(), (int) data.getSize());
    }

    // Asks the host to read every parameter's value again.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}
