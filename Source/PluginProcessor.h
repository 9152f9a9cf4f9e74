#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "CoefficientExchange.h"
#include "TreeTimerStop.h"

//==============================================================================
/** Sorvane's audio processor: three fixed bell cuts at 60, 250 and 500 Hz, three band detectors
    that duck the whole signal when a band gets too loud, a dry/wet mix and a small output trim.
*/
class KTSorvaneAudioProcessor final : private TreeTimerStop, // destroyed last: see the destructor
                                      public juce::AudioProcessor,
                                      public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numBands = 3;
    static constexpr int maxChannels = 2;

    /** Centre frequencies of the low, mid and high bands, in Hz. */
    static constexpr std::array<float, numBands> bandFrequencies { 60.0f, 250.0f, 500.0f };

    KTSorvaneAudioProcessor();
    ~KTSorvaneAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Starts the audio path afresh, as prepareToPlay leaves it: whatever audio ran before is
        gone from every filter and detector, so the next block sounds as a fresh instance's.
        Hosts call it on transport jumps and loop restarts, some from the audio thread: it
        neither allocates nor blocks. Everything the audio path carries from block to block is
        cleared here, and prepareToPlay clears it through this too. */
    void reset() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** Copies the four parameter values into the stored amounts and redesigns the bell cuts.
        Safe on any thread, the audio thread included: it neither allocates nor blocks. */
    void updateParameters();

    /** Designs the three bell cuts from the stored Clean amounts and hands them to the audio
        thread, which takes them over at the start of its next block. */
    void updateFilterCoefficients();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The type of the parameter tree's root, and of a saved state's root element. */
    static constexpr const char* stateType = "PARAMETERS";

    /** The XML of a saved-state blob, or null when the data is not one that
        setStateInformation would restore (the root's name is compared without regard to case). */
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

    /** The sample rates the plug-in is made for, in Hz: what hosts run, 8 kHz to 768 kHz. At any
        other rate (zero, not a number, far above audio) the bells and detectors cannot be
        designed soundly, and the plug-in passes audio through unchanged until it is prepared
        at a rate in this range. */
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;
    static bool isSupportedSampleRate (double sampleRate) noexcept    { return sampleRate >= minSampleRate && sampleRate <= maxSampleRate; }

    /** The largest input magnitude the audio path takes as audio, +96 dBFS. A sample beyond it
        (or not a number) is a fault, not a signal: it is put at this limit (not-a-number at 0)
        for its block, and the channel's filters and detectors start afresh after that block,
        so the output stays finite and the next block sounds as after a fresh start. */
    static constexpr float maxInputMagnitude = 65536.0f;

    /** Limits on a saved state's text, far above any state the plug-in writes (about 250 bytes,
        five elements): anything larger is bad data, and so never reaches the XML reader. */
    static constexpr int maxStateTextBytes = 64 * 1024;
    static constexpr int maxStateElements = 256;

    //==============================================================================
    /** Read-only views for tests and tools; the audio path is their only other reader. */
    float getStoredAmount (int index) const noexcept;
    float getCurrentSampleRate() const noexcept              { return currentSampleRate.load(); }
    const juce::dsp::IIR::Filter<float>& getCleanFilter (int band, int channel) const    { return cleanFilters[(size_t) band][(size_t) channel]; }
    const juce::dsp::IIR::Filter<float>& getBandFilter (int band, int channel) const     { return bandFilters[(size_t) band][(size_t) channel]; }
    const juce::SmoothedValue<float>& getBandEnvelope (int band, int channel) const      { return bandEnvelopes[(size_t) band][(size_t) channel]; }

    juce::AudioProcessorValueTreeState valueTreeState;

private:
    template <typename Element>
    using BandChannelArray = std::array<std::array<Element, maxChannels>, numBands>;

    void applyNewCleanCoefficients() noexcept;
    void processChunk (float* const* channels, int numChannels, int start, int numSamples, float mix, float trim) noexcept;
    void moveMixTowards (float mix) noexcept;
    const float* takeMixRamp (int numSamples) noexcept;
    bool takeFaultyInput (float* channel, int numSamples) noexcept;
    void resetNonFiniteChannels (float* const* channels, int numChannels, int lastSample) noexcept;
    void resetChannel (int channel) noexcept;
    void completeRestoredState (juce::ValueTree& restored) const;
    juce::ValueTree makeParametersOnlyState() const;

    //==============================================================================
    std::atomic<float> currentSampleRate { 44100.0f };
    std::atomic<float> lowCleanAmount { 0.0f };
    std::atomic<float> midCleanAmount { 0.0f };
    std::atomic<float> highCleanAmount { 0.0f };
    std::atomic<float> mixAmount { 100.0f };

    BandChannelArray<juce::dsp::IIR::Filter<float>> cleanFilters;
    BandChannelArray<juce::dsp::IIR::Filter<float>> bandFilters;
    BandChannelArray<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>> bandEnvelopes;

    const std::array<float, numBands> bandThresholds { 0.08f, 0.06f, 0.06f };
    const std::array<float, numBands> reductionSlopes { 0.3f, 0.25f, 0.25f };

    // Whether the last prepareToPlay gave a rate the plug-in is made for; only prepareToPlay
    // writes it, and the host never runs that beside processBlock.
    bool preparedAtSupportedRate = true;

    // Mix as the audio path plays it. A new value is taken once per block and reached in a
    // straight line over mixRampSeconds from the block's first sample on, carried across blocks,
    // so that a jump in Mix never jumps the output. Audio side only; reset, which the host never
    // runs beside processBlock, starts it afresh.
    struct MixRamp
    {
        float current = 1.0f, target = 1.0f, step = 0.0f;
        int samplesLeft = 0, length = 1;
        bool started = false;
    };

    MixRamp mixRamp;

    // The output trim is a power function of the Clean amounts; it is worked out where they
    // change, so the audio path only reads it.
    std::atomic<float> trimGain { 1.0f };

    // The parameters' own atomic values, looked up once so that no thread searches by ID later.
    const std::array<std::atomic<float>*, 4> parameterValues;

    CoefficientExchange coefficientExchange;

    // The bells as last designed, and what from. Only the design function touches it, and the
    // exchange runs that for one publisher at a time.
    struct LastDesign
    {
        float sampleRate = 0.0f;
        std::array<float, numBands> amounts {};
        CoefficientExchange::CoefficientSet coefficients {};
    };

    LastDesign lastDesign;
    CoefficientExchange::CoefficientSet takenCoefficients {}; // audio side only

    // Work space of the audio path, fixed in size so that it never allocates. A block is run in
    // chunks of this many samples, which gives the same output as running it in one go; short
    // chunks let the processor overlap the independent filters of both channels.
    static constexpr int chunkSize = 16;
    std::array<std::array<float, chunkSize>, maxChannels> cleanedChunks {};
    std::array<std::array<std::array<float, chunkSize>, numBands>, maxChannels> bandChunks {};
    std::array<float, chunkSize> mixChunk {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KTSorvaneAudioProcessor)
};
