// Throws arbitrary bytes at the VST3 plug-in's saved-state restore, as a host does: the built
// bundle (compiled in this tree with the sanitizers and coverage) is loaded by file, its component
// and controller are created and connected through the factory, and each input reaches
// IComponent::setState and IEditController::setComponentState as a stream. The framework's VST3
// wrapper reads that stream before the plug-in sees a byte of it, so it is the wrapper's code that
// is fuzzed here, exactly as the bundle contains it.
//
// After every input the plug-in must still answer: each parameter finite and within 0..1, a block
// processed into finite output, and a saved state written again.

#define INIT_CLASS_IID
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#undef INIT_CLASS_IID

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Steinberg;

// Declared with C linkage ahead of their definitions, so that libFuzzer's runtime finds these two
// entry points by their plain names.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    // Aborts rather than returning, so that libFuzzer records the current input as a crash; the
    // value is only printed beside the message.
    [[noreturn]] void fail (const char* what, double value = 0.0)
    {
        std::fprintf (stderr, "VST3 state fuzzer: %s (%g)\n", what, value);
        std::abort();
    }

    // The objects below live as long as the process; reference counts are not theirs to end.
    #define SORVANE_STATIC_REFCOUNT \
        uint32 PLUGIN_API addRef() override  { return 1; } \
        uint32 PLUGIN_API release() override { return 1; }

    // The least a host offers: a name. JUCE's wrapper asks for nothing else to restore state.
    struct HostApplication final : public Vst::IHostApplication
    {
        // Hands out this object for FUnknown and IHostApplication only; every other interface gets
        // a null pointer and kNoInterface, so the plug-in sees a host without it.
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
            {
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        SORVANE_STATIC_REFCOUNT

        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            // String128 holds 128 UTF-16 units: the buffer is zeroed, then each char of the text
            // is widened and copied, including its terminating zero.
            const char text[] = "Sorvane fuzzer";
            std::fill (name, name + 128, 0);
            std::copy (std::begin (text), std::end (text), name);
            return kResultOk;
        }

        // The host makes no objects for the plug-in: every request gets a null pointer and
        // kNotImplemented.
        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kNotImplemented;
        }
    };

    // A memory stream that tells its size, as most hosts' streams do, so the wrapper reads the
    // state in one piece.
    struct MemoryStream final : public IBStream, public ISizeableStream
    {
        // The position may lie past the end of bytes after a seek: read then finds nothing
        // available, and write grows the vector to reach it.
        std::vector<char> bytes;
        int64 position = 0;

        // Casts to the matching base before handing out the pointer, so the caller gets the vtable
        // of the interface it asked for.
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IBStream::iid))
                *obj = static_cast<IBStream*> (this);
            else if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
                *obj = static_cast<ISizeableStream*> (this);
            else
                *obj = nullptr;

            return *obj != nullptr ? kResultOk : kNoInterface;
        }

        SORVANE_STATIC_REFCOUNT

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // With 10 bytes, position 8 and 5 requested, available is 2 and 2 bytes are copied; at
            // position 12 available is clamped to 0. A negative request counts as 0, and reading
            // at the end still returns kResultOk with nothing read.
            const auto available = std::max<int64> (0, (int64) bytes.size() - position);
            const auto count = (int32) std::min<int64> (std::max (numBytes, 0), available);
            if (count > 0)
                std::memcpy (buffer, bytes.data() + position, (size_t) count);

            position += count;

            if (numBytesRead != nullptr)
                *numBytesRead = count;

            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            if (numBytes < 0)
                return kInvalidArgument;

            // Writing past the end zero-fills the gap: with 4 bytes, position 6 and 3 written, end
            // is 9 and bytes 4 and 5 are zero.
            const auto end = (size_t) position + (size_t) numBytes;
            bytes.resize (std::max (bytes.size(), end));
            std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
            position = (int64) end;

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            // kIBSeekSet and any unknown mode count from 0. A target before the start is refused
            // and the position is left unchanged; a target past the end is allowed.
            const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (int64) bytes.size() : 0;

            if (base + pos < 0)
                return kResultFalse;

            position = base + pos;

            if (result != nullptr)
                *result = position;

            return kResultTrue;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            if (pos != nullptr)
                *pos = position;

            return kResultOk;
        }

        // Reports the whole content, whatever the current position.
        tresult PLUGIN_API getStreamSize (int64& size) override  { size = (int64) bytes.size(); return kResultOk; }
        tresult PLUGIN_API setStreamSize (int64 size) override   { bytes.resize ((size_t) size); return kResultOk; }
    };

    template <typename Interface>
    Interface* queryOrFail (FUnknown* object, const char* what)
    {
        void* result = nullptr;

        // Fails when the object is null, the query is refused, or the query succeeds without
        // giving a pointer.
        if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk || result == nullptr)
            fail (what);

        return static_cast<Interface*> (result);
    }

    // Set once by loadPlugin and then reused by every input, so whatever one input leaves in the
    // plug-in carries over to the next.
    HostApplication host;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;

    constexpr int blockSize = 64;
    // Channels 0 and 1 are the stereo input, 2 and 3 the stereo output, each blockSize samples
    // long once loadPlugin has run.
    std::vector<float> audio[4];

    void loadPlugin()
    {
        // RTLD_NOW resolves every symbol at load, so a bundle with missing symbols fails here
        // rather than midway through a call.
        auto* library = dlopen (SORVANE_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            fail (dlerror());

        using ModuleEntry = bool (*) (void*);
        using GetFactory = IPluginFactory* (PLUGIN_API*) ();

        // ModuleEntry is given the library handle and must succeed before the factory is asked
        // for.
        if (auto entry = reinterpret_cast<ModuleEntry> (dlsym (library, "ModuleEntry")); entry == nullptr || ! entry (library))
            fail ("ModuleEntry failed");

        auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
        factory = getFactory != nullptr ? getFactory() : nullptr;

        if (factory == nullptr)
            fail ("no plug-in factory");

        void* factory3 = nullptr;

        // Only a factory that offers IPluginFactory3 is given the host context.
        if (factory->queryInterface (IPluginFactory3::iid, &factory3) == kResultOk)
            static_cast<IPluginFactory3*> (factory3)->setHostContext (&host);

        // Each audio effect class is instantiated into component, so when there are several, the
        // last one found is kept.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }

        // The component is initialised with the host before it is asked for its controller's class
        // id.
        if (component == nullptr || component->initialize (&host) != kResultOk)
            fail ("no audio component");

        TUID controllerId;

        // The controller is created from the id the component names, then initialised; the
        // conditions short-circuit, so a failed step skips the steps after it.
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (&host) != kResultOk)
            fail ("no edit controller");

        // Connected both ways, as hosts do, so that the controller reflects the component.
        auto* componentPoint = queryOrFail<Vst::IConnectionPoint> (component, "component has no connection point");
        auto* controllerPoint = queryOrFail<Vst::IConnectionPoint> (controller, "controller has no connection point");
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        processor = queryOrFail<Vst::IAudioProcessor> (component, "component processes no audio");
        // Realtime mode, 32-bit float samples, at most 64 samples per block, 48 kHz.
        // setupProcessing must come before setActive, and setProcessing before any process call.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };

        if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            fail ("cannot prepare to process");

        processor->setProcessing (true);

        // Zero-fills all four channels to blockSize, so both the input and the output buffers
        // exist before the first block.
        for (auto& channel : audio)
            channel.assign (blockSize, 0.0f);
    }

    void checkParameters()
    {
        // The index only fetches each parameter's information; its value is read by the id that
        // information gives.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};

            if (controller->getParameterInfo (i, info) != kResultOk)
                fail ("parameter without information", i);

            const auto value = controller->getParamNormalized (info.id);

            if (! std::isfinite (value) || value < 0.0 || value > 1.0)
                fail ("parameter out of range", value);
        }
    }

    void processBlock()
    {
        // Both inputs get the same sine at half scale; for i from 0 to 63 the argument reaches
        // 3.15 radians, about half a cycle.
        for (int i = 0; i < blockSize; ++i)
            audio[0][(size_t) i] = audio[1][(size_t) i] = 0.5f * std::sin (0.05f * (float) i);

        float* inputs[] { audio[0].data(), audio[1].data() };
        float* outputs[] { audio[2].data(), audio[3].data() };
        Vst::AudioBusBuffers inputBus {}, outputBus {};
        inputBus.numChannels = outputBus.numChannels = 2;
        inputBus.channelBuffers32 = inputs;
        outputBus.channelBuffers32 = outputs;

        // Zero-initialised, so the block carries no parameter changes, no events and no process
        // context.
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;

        if (processor->process (data) != kResultOk)
            fail ("process failed");

        // Only the output buffers are checked; the inputs hold the sine written above.
        for (auto* channel : outputs)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (channel[i]))
                    fail ("output not finite", channel[i]);
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The plug-in is loaded and prepared once, before the first input.
    loadPlugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    MemoryStream state;
    // The stream starts at position 0 holding a copy of the input bytes.
    state.bytes.assign (data, data + size);

    // A host hands the controller the same state after the component.
    component->setState (&state);
    // Rewound, so the controller reads the state from its first byte rather than from wherever the
    // component stopped.
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    // Results of both restores are ignored: any input may be refused, and only the checks that
    // follow decide.
    controller->setComponentState (&state);

    checkParameters();
    processBlock();

    MemoryStream saved;

    // getState writes through the stream's write, so an empty vector means nothing was saved.
    if (component->getState (&saved) != kResultOk || saved.bytes.empty())
        fail ("saved state missing");

    return 0;
}
