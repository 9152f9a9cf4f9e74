#include "PluginProcessor.h"

#include "ApproximateTarget.h"
#include "FrameworkCompat.h"
#include "Parameters.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace
{
    constexpr float cleanQ = 0.8f;
    constexpr float bandQ = 1.0f;
    constexpr float maxCutDb = -18.0f;
    constexpr float trimDbPerBand = 0.15f;
    constexpr double envelopeSeconds = 0.05;
    constexpr double mixRampSeconds = 0.02;

    const std::array<const juce::String*, 4> parameterIDs { &lowCleanID, &midCleanID, &highCleanID, &mixID };

    std::unique_ptr<juce::AudioParameterFloat> makePercentParameter (const juce::String& id,
                                                                     const juce::String& name,
                                                                     float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 },
            name,
            juce::NormalisableRange<float> { 0.0f, 100.0f, 0.01f, 1.0f },
            defaultValue,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction (ParameterText::valueToText)
                .withValueFromStringFunction (ParameterText::textToValue));
    }

    /** Whether the bytes up to the first zero (or the end) are well-formed UTF-8: every lead
        byte followed by as many continuation bytes as it announces, no overlong forms, no
        surrogates, nothing above U+10FFFF. The framework's own check is not enough: JUCE 8's
        lets a lead byte pass whatever follows it. */
    bool isWellFormedUtf8 (const char* text, int size)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (text);

        for (int i = 0; i < size && bytes[i] != 0;)
        {
            const auto lead = bytes[i];
            int extra = 0;
            juce::uint8 low = 0x80, high = 0xbf; // the range of the first continuation byte

            if (lead < 0x80)                        { ++i; continue; }
            if (lead >= 0xc2 && lead <= 0xdf)       extra = 1;
            else if (lead >= 0xe0 && lead <= 0xef)  { extra = 2; low = lead == 0xe0 ? 0xa0 : 0x80; high = lead == 0xed ? 0x9f : 0xbf; }
            else if (lead >= 0xf0 && lead <= 0xf4)  { extra = 3; low = lead == 0xf0 ? 0x90 : 0x80; high = lead == 0xf4 ? 0x8f : 0xbf; }
            else                                    return false;

            if (i + extra >= size)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto c = bytes[i + k];

                if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf))
                    return false;
            }

            i += extra + 1;
        }

        return true;
    }

    /** The number of bytes of a saved-state blob's text that the framework's reader would take:
        the length field, cut to the data present and to the first zero byte. */
    int stateTextLength (const char* blob, int sizeInBytes)
    {
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (blob + 4));

        if (length <= 0)
            return 0;

        const auto available = juce::jmin (length, sizeInBytes - 8);
        const auto* text = blob + 8;
        return static_cast<int> (std::find (text, text + available, '\0') - text);
    }

    /** False when the text of a saved state is something the framework's XML reader must not be
        given. Our own states are a few hundred bytes of valid UTF-8 holding five elements, no
        document type and no processing instruction inside the root. The reader recurses once per
        nested element, so a deep document could exhaust the stack of the host's thread; the
        entities of a document type can multiply the text many times over; its UTF-8 decoder
        can step past the end of invalid text; and it loops for ever on a processing instruction
        followed by text inside the root. Every '<' that is not a closing tag, comment, document
        type or instruction may open an element, so counting those bounds the depth too. */
    bool hasReadableText (const char* text, int length)
    {
        if (length > KTSorvaneAudioProcessor::maxStateTextBytes || ! isWellFormedUtf8 (text, length))
            return false;

        // A processing instruction may stand only before the root element.
        const std::string_view whole (text, static_cast<size_t> (length));
        const auto* end = text + length;
        const auto isElementStart = [end] (const char* c) { return c[0] == '<' && c + 1 < end && c[1] != '?' && c[1] != '!'; };
        const auto root = static_cast<size_t> (std::find_if (text, end, [&] (const char& c) { return isElementStart (&c); }) - text);

        if (whole.find ("<?", root) != std::string_view::npos || whole.find ("<!DOCTYPE") != std::string_view::npos)
            return false;

        int elements = 0;

        for (const auto* c = text; c < end; ++c)
            if (*c == '<' && (c + 1 == end || (c[1] != '/' && c[1] != '!' && c[1] != '?')))
                if (++elements > KTSorvaneAudioProcessor::maxStateElements)
                    return false;

        return true;
    }

    /** An element naming one attribute twice is not well-formed XML, and the framework's reader
        keeps both: the parameter tree would then bind a parameter to an element whose id reads
        one way when the state is restored and another when it is saved, and the next session
        would lose that parameter's value. Such a document is refused like any other bad data. */
    bool repeatsAnAttribute (const juce::XmlElement& root)
    {
        std::vector<const juce::XmlElement*> pending { &root };

        while (! pending.empty())
        {
            const auto* element = pending.back();
            pending.pop_back();

            std::set<juce::String> names;

            for (int i = 0; i < element->getNumAttributes(); ++i)
                if (! names.insert (element->getAttributeName (i)).second)
                    return true;

            for (const auto* child : element->getChildIterator())
                pending.push_back (child);
        }

        return false;
    }

    juce::dsp::IIR::Coefficients<float>::Ptr makeSecondOrderPassThrough()
    {
        return new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    }
}

//==============================================================================
KTSorvaneAudioProcessor::KTSorvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, stateType, createParameterLayout()),
      parameterValues { valueTreeState.getRawParameterValue (lowCleanID),
                        valueTreeState.getRawParameterValue (midCleanID),
                        valueTreeState.getRawParameterValue (highCleanID),
                        valueTreeState.getRawParameterValue (mixID) }
{
    // Every filter starts as a second-order pass-through, so a later design of the same order
    // never makes a filter reallocate its state on the audio thread. The two channels of a bell
    // share one coefficient object; each analysis filter has its own.
    for (auto& band : cleanFilters)
    {
        auto shared = makeSecondOrderPassThrough();

        for (auto& filter : band)
            filter = juce::dsp::IIR::Filter<float> (shared);
    }

    for (auto& band : bandFilters)
        for (auto& filter : band)
            filter = juce::dsp::IIR::Filter<float> (makeSecondOrderPassThrough());

    for (auto* id : parameterIDs)
        valueTreeState.addParameterListener (*id, this);

    // The parameter tree's timer copies values into the tree, which only copyState() reads, and
    // it does so itself; stopped now, the timer never has to be waited for when the host lets go.
    stopTreeTimer (valueTreeState);
}

KTSorvaneAudioProcessor::~KTSorvaneAudioProcessor()
{
    // If the message thread has not yet stopped the parameter tree's timer, a callback may still
    // be running there: the thread is then held still until the last part of the processor is gone.
    awaitTreeTimerStop();

    for (auto* id : parameterIDs)
        valueTreeState.removeParameterListener (*id, this);
}

//==============================================================================
const juce::String KTSorvaneAudioProcessor::getName() const     { return "Sorvane"; }
double KTSorvaneAudioProcessor::getTailLengthSeconds() const    { return 0.0; }
bool KTSorvaneAudioProcessor::acceptsMidi() const               { return false; }
bool KTSorvaneAudioProcessor::producesMidi() const              { return false; }
bool KTSorvaneAudioProcessor::isMidiEffect() const              { return false; }

juce::AudioProcessorEditor* KTSorvaneAudioProcessor::createEditor()
{
    return new KTSorvaneAudioProcessorEditor (*this, valueTreeState);
}

bool KTSorvaneAudioProcessor::hasEditor() const                 { return true; }

int KTSorvaneAudioProcessor::getNumPrograms()                   { return 1; }
int KTSorvaneAudioProcessor::getCurrentProgram()                { return 0; }
void KTSorvaneAudioProcessor::setCurrentProgram (int)           {}
const juce::String KTSorvaneAudioProcessor::getProgramName (int) { return {}; }
void KTSorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

bool KTSorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout KTSorvaneAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makePercentParameter (lowCleanID, lowCleanName, 0.0f),
                makePercentParameter (midCleanID, midCleanName, 0.0f),
                makePercentParameter (highCleanID, highCleanName, 0.0f),
                makePercentParameter (mixID, mixName, 100.0f));
    return layout;
}

void KTSorvaneAudioProcessor::parameterChanged (const juce::String&, float)
{
    updateParameters();
}

float KTSorvaneAudioProcessor::getStoredAmount (int index) const noexcept
{
    switch (index)
    {
        case 0:  return lowCleanAmount.load();
        case 1:  return midCleanAmount.load();
        case 2:  return highCleanAmount.load();
        default: return mixAmount.load();
    }
}

void KTSorvaneAudioProcessor::updateParameters()
{
    // A host can hand a parameter a value that is not a number (VST3 and LV2 pass it on as it
    // came, and the range cannot clamp it). It never reaches the sound: the last good value stays.
    const auto read = [] (const std::atomic<float>* value, const std::atomic<float>& lastGood)
    {
        const auto v = value->load();
        return std::isfinite (v) ? v : lastGood.load();
    };

    const auto low = read (parameterValues[0], lowCleanAmount);
    const auto mid = read (parameterValues[1], midCleanAmount);
    const auto high = read (parameterValues[2], highCleanAmount);
    const auto mix = read (parameterValues[3], mixAmount);

    lowCleanAmount.store (low);
    midCleanAmount.store (mid);
    highCleanAmount.store (high);
    mixAmount.store (mix);

    const auto trimDb = trimDbPerBand * (low / 100.0f) + trimDbPerBand * (mid / 100.0f) + trimDbPerBand * (high / 100.0f);
    trimGain.store (juce::Decibels::decibelsToGain (trimDb));

    updateFilterCoefficients();
}

void KTSorvaneAudioProcessor::updateFilterCoefficients()
{
    if (! (currentSampleRate.load() > 0.0f))
        return;

    // The design reads the amounts when it runs, so whichever thread ends up doing it designs
    // from the newest values.
    coefficientExchange.publish ([this]
    {
        const auto sampleRate = currentSampleRate.load();
        const std::array<float, numBands> amounts { lowCleanAmount.load(), midCleanAmount.load(), highCleanAmount.load() };

        // Automation usually moves one knob at a time, often on the audio thread: a band whose
        // amount and rate are what it was designed for keeps that design, which is the very set
        // a new design would give.
        for (size_t b = 0; b < numBands; ++b)
        {
            if (FrameworkCompat::exactlyEqual (sampleRate, lastDesign.sampleRate) && FrameworkCompat::exactlyEqual (amounts[b], lastDesign.amounts[b]))
                continue;

            const auto cutDb = maxCutDb * (amounts[b] / 100.0f);
            const auto gainFactor = juce::Decibels::decibelsToGain (cutDb);
            lastDesign.coefficients[b] = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (static_cast<double> (sampleRate),
                                                                                                    bandFrequencies[b], cleanQ, gainFactor);
            lastDesign.amounts[b] = amounts[b];
        }

        lastDesign.sampleRate = sampleRate;
        return lastDesign.coefficients;
    });
}

void KTSorvaneAudioProcessor::applyNewCleanCoefficients() noexcept
{
    if (! coefficientExchange.takeNewest (takenCoefficients))
        return;

    // Both channels of a band share this object, and only the audio side writes into it. The
    // object already holds a second-order set, so the assignment reuses its storage.
    for (size_t b = 0; b < numBands; ++b)
        *cleanFilters[b][0].coefficients = takenCoefficients[b];
}

//==============================================================================
void KTSorvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // At a rate outside the supported range nothing is designed for it: processBlock passes
    // the audio through, and the filters keep their design for the last supported rate.
    preparedAtSupportedRate = isSupportedSampleRate (sampleRate);

    if (! preparedAtSupportedRate)
        return;

    currentSampleRate.store (static_cast<float> (sampleRate));
    updateParameters();

    for (size_t b = 0; b < numBands; ++b)
    {
        for (size_t ch = 0; ch < maxChannels; ++ch)
        {
            *bandFilters[b][ch].coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeBandPass (sampleRate, bandFrequencies[b], bandQ);

            // floor (sampleRate * 0.05) steps: 2205 at 44.1 kHz, 2400 at 48 kHz
            bandEnvelopes[b][ch].reset (sampleRate, envelopeSeconds);
        }
    }

    // 960 samples at 48 kHz
    mixRamp.length = juce::jmax (1, juce::roundToInt (sampleRate * mixRampSeconds));

    updateFilterCoefficients();
    applyNewCleanCoefficients();
    reset();
}

void KTSorvaneAudioProcessor::reset()
{
    // The bells' coefficients are the settings, not history, and stay: a design still waiting
    // for the audio thread is taken at the next block's start all the same.
    for (int ch = 0; ch < maxChannels; ++ch)
        resetChannel (ch);

    // A Mix move under way is history too: the next block plays the Mix it finds, as a fresh
    // instance's first block does.
    mixRamp.samplesLeft = 0;
    mixRamp.started = false;
}

void KTSorvaneAudioProcessor::releaseResources()
{
}

void KTSorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto ch = numInputs; ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numSamples <= 0 || ! preparedAtSupportedRate)
        return;

    applyNewCleanCoefficients();

    // Mix, trim and bell coefficients are taken once per block; a new Mix starts its ramp here.
    const auto mix = mixAmount.load() / 100.0f;
    const auto trim = trimGain.load();
    moveMixTowards (mix);

    // The bus rule admits at most two channels; anything beyond would pass through unprocessed.
    const auto numChannels = juce::jmin (numInputs, buffer.getNumChannels(), maxChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();
    std::array<bool, maxChannels> faulty {};

    for (int ch = 0; ch < numChannels; ++ch)
        faulty[(size_t) ch] = takeFaultyInput (channels[ch], numSamples);

    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (channels, numChannels, start, juce::jmin (chunkSize, numSamples - start), mix, trim);

    for (int ch = 0; ch < numChannels; ++ch)
        if (faulty[(size_t) ch])
            resetChannel (ch);

    resetNonFiniteChannels (channels, numChannels, numSamples - 1);
}

void KTSorvaneAudioProcessor::moveMixTowards (float mix) noexcept
{
    // The first block after prepareToPlay or reset plays the Mix it finds: nothing has sounded
    // since that a jump could break, and a host that sends its settings just after preparing is
    // not ramped.
    if (! mixRamp.started)
    {
        mixRamp.current = mixRamp.target = mix;
        mixRamp.samplesLeft = 0;
        mixRamp.started = true;
        return;
    }

    if (FrameworkCompat::exactlyEqual (mix, mixRamp.target))
        return;

    // A change during a ramp sets off from wherever the ramp has got to.
    mixRamp.target = mix;
    mixRamp.samplesLeft = mixRamp.length;
    mixRamp.step = (mix - mixRamp.current) / static_cast<float> (mixRamp.length);
}

const float* KTSorvaneAudioProcessor::takeMixRamp (int numSamples) noexcept
{
    if (mixRamp.samplesLeft == 0)
        return nullptr;

    for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
    {
        if (mixRamp.samplesLeft > 0)
        {
            --mixRamp.samplesLeft;
            mixRamp.current = mixRamp.samplesLeft == 0 ? mixRamp.target : mixRamp.current + mixRamp.step;
        }

        mixChunk[i] = mixRamp.current;
    }

    return mixChunk.data();
}

bool KTSorvaneAudioProcessor::takeFaultyInput (float* channel, int numSamples) noexcept
{
    // One pass over the block that the compiler vectorises; ordinary audio leaves it here, and
    // its samples are untouched. A sample beyond the limit would overflow the filters (3e38
    // gives infinities, then not-a-number), or hold the detectors down for seconds (1e30).
    int outOfRange = 0;

    for (int i = 0; i < numSamples; ++i)
        outOfRange += std::abs (channel[i]) <= maxInputMagnitude ? 0 : 1;

    if (outOfRange == 0)
        return false;

    for (int i = 0; i < numSamples; ++i)
        channel[i] = std::isnan (channel[i]) ? 0.0f : juce::jlimit (-maxInputMagnitude, maxInputMagnitude, channel[i]);

    return true;
}

void KTSorvaneAudioProcessor::processChunk (float* const* channels, int numChannels, int start, int numSamples,
                                            float mix, float trim) noexcept
{
    // Every filter and envelope below runs sample by sample in the same order as a plain
    // per-sample loop would run it, so the output is the same bit for bit. Running each filter
    // over a short chunk lets it keep its state in registers, and issuing the filters of both
    // channels side by side lets the processor overlap them.
    const auto n = static_cast<size_t> (numSamples);
    const auto numCh = static_cast<size_t> (numChannels);
    // An audio block refers to its array of channel pointers, so these must outlive the blocks.
    std::array<const float*, maxChannels> dryPointers {};
    std::array<float*, maxChannels> cleanedPointers {};
    std::array<std::array<float*, numBands>, maxChannels> bandPointers {};
    std::array<juce::dsp::AudioBlock<const float>, maxChannels> dry;
    std::array<juce::dsp::AudioBlock<float>, maxChannels> cleaned;

    for (size_t ch = 0; ch < numCh; ++ch)
    {
        dryPointers[ch] = channels[ch] + start;
        cleanedPointers[ch] = cleanedChunks[ch].data();
        dry[ch] = juce::dsp::AudioBlock<const float> (&dryPointers[ch], 1, n);
        cleaned[ch] = juce::dsp::AudioBlock<float> (&cleanedPointers[ch], 1, n);

        for (size_t b = 0; b < numBands; ++b)
            bandPointers[ch][b] = bandChunks[ch][b].data();
    }

    for (size_t b = 0; b < numBands; ++b)
    {
        for (size_t ch = 0; ch < numCh; ++ch)
        {
            // The three bells in series, low first; the detectors follow the dry signal.
            if (b == 0)
                cleanFilters[b][ch].process (juce::dsp::ProcessContextNonReplacing<float> (dry[ch], cleaned[ch]));
            else
                cleanFilters[b][ch].process (juce::dsp::ProcessContextReplacing<float> (cleaned[ch]));

            juce::dsp::AudioBlock<float> bandBlock (&bandPointers[ch][b], 1, n);
            bandFilters[b][ch].process (juce::dsp::ProcessContextNonReplacing<float> (dry[ch], bandBlock));
        }
    }

    const auto follow = [] (juce::SmoothedValue<float>& envelope, float bandSample) noexcept
    {
        const auto target = std::abs (bandSample);

        if (! sameTarget (target, envelope.getTargetValue()))
            envelope.setTargetValue (target);

        return envelope.getNextValue();
    };

    const auto reduction = [this] (size_t b, float e) noexcept
    {
        return e > bandThresholds[b] ? juce::jlimit (0.0f, 1.0f, (e - bandThresholds[b]) * reductionSlopes[b]) : 0.0f;
    };

    // While Mix ramps each sample has its own; otherwise every sample takes the block's.
    const auto* mixes = takeMixRamp (numSamples);

    const auto mixChannel = [&] (size_t ch, auto mixAt) noexcept
    {
        float* x = channels[ch] + start;
        const float* y = cleanedChunks[ch].data();
        const auto& band = bandChunks[ch];

        // The three envelopes advance side by side, so that their ramps, each a chain of
        // dependent divisions, overlap. Local copies stay in registers.
        auto low = bandEnvelopes[0][ch], mid = bandEnvelopes[1][ch], high = bandEnvelopes[2][ch];

        for (size_t i = 0; i < n; ++i)
        {
            const auto e0 = follow (low, band[0][i]);
            const auto e1 = follow (mid, band[1][i]);
            const auto e2 = follow (high, band[2][i]);

            // Low band first, as the gain law is written; a band at or below its threshold
            // takes nothing off, and subtracting 0 changes no bit.
            const auto g = juce::jlimit (0.0f, 1.0f, 1.0f - reduction (0, e0) - reduction (1, e1) - reduction (2, e2));
            const auto out = ((y[i] * g) - x[i]) * mixAt (i) + x[i];
            x[i] = out * trim;
        }

        bandEnvelopes[0][ch] = low;
        bandEnvelopes[1][ch] = mid;
        bandEnvelopes[2][ch] = high;
    };

    for (size_t ch = 0; ch < numCh; ++ch)
    {
        if (mixes == nullptr)
            mixChannel (ch, [mix] (size_t) noexcept { return mix; });
        else
            mixChannel (ch, [mixes] (size_t i) noexcept { return mixes[i]; });
    }
}

void KTSorvaneAudioProcessor::resetNonFiniteChannels (float* const* channels, int numChannels, int lastSample) noexcept
{
    // The input is bounded (takeFaultyInput), but should a filter state or an envelope still end
    // a block non-finite, it would stay so for good: it shows in the last output sample or in
    // an envelope. Such a channel starts afresh, so that it is finite again from the next block.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto finite = std::isfinite (channels[ch][lastSample]);

        for (size_t b = 0; b < numBands; ++b)
            finite = finite && std::isfinite (bandEnvelopes[b][(size_t) ch].getCurrentValue());

        if (! finite)
            resetChannel (ch);
    }
}

void KTSorvaneAudioProcessor::resetChannel (int channel) noexcept
{
    const auto ch = static_cast<size_t> (channel);

    for (size_t b = 0; b < numBands; ++b)
    {
        cleanFilters[b][ch].reset();
        bandFilters[b][ch].reset();
        bandEnvelopes[b][ch].setCurrentAndTargetValue (0.0f);
    }
}

//==============================================================================
void KTSorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = valueTreeState.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> KTSorvaneAudioProcessor::readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    // Only the bytes the reader would take are checked, and only they are handed to it, so a
    // huge blob costs nothing.
    const auto* blob = static_cast<const char*> (data);
    const auto textLength = stateTextLength (blob, sizeInBytes);

    if (textLength == 0 || ! hasReadableText (blob + 8, textLength))
        return {};

    auto xml = getXmlFromBinary (blob, 8 + textLength);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType) || repeatsAnAttribute (*xml))
        return {};

    return xml;
}

void KTSorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (! restored.isValid())
        return;

    completeRestoredState (restored);
    valueTreeState.replaceState (restored);

    // What was restored is what the next save writes, and that must load again. Content this
    // version does not know (a later version's) is kept, but written out it can outgrow what a
    // state may hold (the writer escapes a tab or an apostrophe in 4 to 6 bytes) or gain the
    // elements added for missing parameters: then only the parameters' values are kept.
    juce::MemoryBlock saved;
    getStateInformation (saved);

    if (readStateXml (saved.getData(), static_cast<int> (saved.getSize())) == nullptr)
        valueTreeState.replaceState (makeParametersOnlyState());
}

juce::ValueTree KTSorvaneAudioProcessor::makeParametersOnlyState() const
{
    juce::ValueTree state { stateType };

    for (const auto& id : { lowCleanID, midCleanID, highCleanID, mixID })
        state.appendChild ({ "PARAM", { { "id", id }, { "value", static_cast<double> (valueTreeState.getRawParameterValue (id)->load()) } } },
                           nullptr);

    return state;
}

void KTSorvaneAudioProcessor::completeRestoredState (juce::ValueTree& restored) const
{
    static const juce::Identifier idProperty { "id" }, valueProperty { "value" };

    // What each parameter holds so far as the children are applied in order: its current value,
    // then each readable value that names it.
    std::map<juce::String, juce::var> valueSoFar;

    for (const auto& id : { lowCleanID, midCleanID, highCleanID, mixID })
        valueSoFar[id] = static_cast<double> (valueTreeState.getRawParameterValue (id)->load());

    // A value that reads as NaN must never reach a parameter: it reads as 0, like any other text
    // that is not a number. Values beyond the range, infinities among them, are put at its
    // limits here, where the range would clamp them anyway, so that no later conversion to
    // float overflows.
    for (auto child : restored)
    {
        const auto id = child.getProperty (idProperty).toString();

        if (valueTreeState.getParameter (id) == nullptr)
            continue;

        // An element without a value cannot be read, so it changes nothing. Left to itself the
        // parameter tree would reset the parameter to its default.
        if (! child.hasProperty (valueProperty))
        {
            child.setProperty (valueProperty, valueSoFar[id], nullptr);
            continue;
        }

        const auto value = static_cast<double> (child.getProperty (valueProperty));

        // Text that is not wholly a number ("abc", "12 dB") is stored as the number read from
        // it, so the next save carries the value the parameter really has.
        const auto text = child.getProperty (valueProperty).toString();
        auto unread = text.getCharPointer();
        juce::CharacterFunctions::readDoubleValue (unread);
        const auto wholeNumber = unread.isEmpty() && text.isNotEmpty();

        if (std::isnan (value))
            child.setProperty (valueProperty, 0.0, nullptr);
        else if (value < 0.0 || value > 100.0)
            child.setProperty (valueProperty, juce::jlimit (0.0, 100.0, value), nullptr);
        else if (! wholeNumber)
            child.setProperty (valueProperty, value, nullptr);

        valueSoFar[id] = child.getProperty (valueProperty);
    }

    // A parameter the data does not mention keeps its value. Left to itself the parameter tree
    // would add an empty child for it and so reset it to its default.
    std::array<juce::String, 4> sortedIDs { highCleanID, lowCleanID, midCleanID, mixID };

    for (const auto& id : sortedIDs)
    {
        if (restored.getChildWithProperty (idProperty, id).isValid())
            continue;

        juce::ValueTree child { "PARAM" };
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, static_cast<double> (valueTreeState.getRawParameterValue (id)->load()), nullptr);
        restored.appendChild (child, nullptr);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KTSorvaneAudioProcessor();
}
