#pragma once

// One Sorvane instance as a CLAP host sees it: the clap_plugin with its extensions (parameters,
// state, audio ports, latency, window) around the same processor the other formats run.

#include "ClapInterface.h"
#include "ClapFramework.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class ClapGui;

class ClapPlugin final : private juce::AudioProcessorListener
{
public:
    static const clap_plugin_descriptor descriptor;

    /** A new instance for this host, or null. The host owns it through clap_plugin.destroy. */
    static const clap_plugin* create (const clap_host* host);

    static ClapPlugin& from (const clap_plugin* p)    { return *static_cast<ClapPlugin*> (p->plugin_data); }

    juce::AudioProcessor& getProcessor()    { return *processor; }
    const clap_host* getHost() const        { return host; }

private:
    explicit ClapPlugin (const clap_host* host);
    ~ClapPlugin() override;

    //==============================================================================
    // clap_plugin
    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void reset();
    clap_process_status process (const clap_process* p);
    const void* getExtension (const char* id) const;

    void processSpan (const clap_process& p, uint32_t start, uint32_t length);

    //==============================================================================
    // Parameters, in the units the host shows (0 to 100 %), by a stable id made from their IDs.
    struct Parameter
    {
        juce::RangedAudioParameter* parameter;
        clap_id id;
    };

    const Parameter* findParameter (clap_id id) const;
    bool getParameterInfo (uint32_t index, clap_param_info* info) const;
    bool getParameterValue (clap_id id, double* value) const;
    bool parameterValueToText (clap_id id, double value, char* text, uint32_t size) const;
    bool parameterTextToValue (clap_id id, const char* text, double* value) const;
    void flushParameters (const clap_input_events* in, const clap_output_events* out);
    void applyEvent (const clap_event_header* event);
    void sendQueuedChanges (const clap_output_events* out);

    // What the window changes, queued for the host (gestures and values), sent from process()
    // or flush(); a full queue drops the oldest intermediate values, never a gesture's end.
    struct QueuedChange { uint16_t type; clap_id id; double value; };
    void queueChange (uint16_t type, int parameterIndex, float normalisedValue);
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    //==============================================================================
    bool saveState (const clap_ostream* stream);
    bool loadState (const clap_istream* stream);

    //==============================================================================
    ClapFramework framework;
    const clap_host* host;
    const clap_host_params* hostParams = nullptr;
    clap_plugin plugin {};

    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<Parameter> parameters;
    std::unique_ptr<ClapGui> gui;

    // Each span of a block goes to the processor through this buffer; a second channel for a
    // host that hands over fewer channels than the ports declare.
    std::vector<float> spareChannel;
    uint32_t maxFrames = 0;
    bool active = false;

    std::array<QueuedChange, 512> queued {};
    juce::AbstractFifo queue { (int) queued.size() };

    friend struct ClapCallbacks;
    friend struct ClapGuiCallbacks;
    friend class ClapGui;
};
