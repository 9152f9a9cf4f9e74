#include "Renderer.h"

#include "DemoSignal.h"
#include "EditorSnapshot.h"
#include "FrameworkCompat.h"
#include "InputCheck.h"
#include "Int32WavWriter.h"
#include "PluginProcessor.h"
#include "ResponsePlot.h"

#include <cmath>
#include <csignal>

#if JUCE_WINDOWS
 #define WIN32_LEAN_AND_MEAN
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace Render
{
    namespace
    {
        /** A rate as people write it: 1411200, or 22050.5 where it has a fraction. */
        juce::String hertz (double rate)
        {
            return FrameworkCompat::exactlyEqual (std::floor (rate), rate) && std::abs (rate) < 1.0e15 ? juce::String (static_cast<juce::int64> (rate)) : juce::String (rate, 2);
        }

        // About 1.4 s at 48 kHz: a few hundred kilobytes per read and write.
        constexpr int ioChunkSamples = 65536;
        // Real states are a few hundred bytes; anything far larger is not one.
        constexpr juce::int64 maxStateBytes = 64 * 1024;

        // Read by a signal handler: a plain value of the one type it may read.
        volatile std::sig_atomic_t outputStage = static_cast<int> (OutputStage::none);

        void setOutputStage (OutputStage stage) noexcept   { outputStage = static_cast<int> (stage); }

        /** Marks the time during which temporary files exist; a render that ends without putting
            them in place goes back to having written nothing. */
        struct WritingOutputs
        {
            WritingOutputs()    { setOutputStage (OutputStage::writing); }
            ~WritingOutputs()   { if (getOutputStage() == OutputStage::writing) setOutputStage (OutputStage::none); }
        };

        juce::String quoted (const juce::File& file)
        {
            return "'" + file.getFullPathName() + "'";
        }

        /** Also catches the same file reached through a link or another spelling of the path. */
        bool isSameFile (const juce::File& a, const juce::File& b)
        {
            if (a == b)
                return true;

           #if JUCE_WINDOWS
            // Windows' stat() has no inode numbers (every file gets 0): the volume and the
            // file index tell one file from another there.
            const auto identify = [] (const juce::File& f, BY_HANDLE_FILE_INFORMATION& info)
            {
                auto* handle = CreateFileW (f.getFullPathName().toWideCharPointer(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

                if (handle == INVALID_HANDLE_VALUE)
                    return false;

                const auto ok = GetFileInformationByHandle (handle, &info) != 0;
                CloseHandle (handle);
                return ok;
            };

            BY_HANDLE_FILE_INFORMATION infoA {}, infoB {};
            return identify (a, infoA) && identify (b, infoB)
                && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber
                && infoA.nFileIndexHigh == infoB.nFileIndexHigh
                && infoA.nFileIndexLow == infoB.nFileIndexLow;
           #else
            struct stat statA {}, statB {};

            if (stat (a.getFullPathName().toRawUTF8(), &statA) != 0 || stat (b.getFullPathName().toRawUTF8(), &statB) != 0)
                return false;

            return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
           #endif
        }

        //==============================================================================
        /** What a path names, links followed. */
        enum class FileKind { missing, regular, folder, pipe, socket, device };

        FileKind getFileKind (const juce::File& file)
        {
           #if JUCE_WINDOWS
            return file.isDirectory() ? FileKind::folder : file.existsAsFile() ? FileKind::regular : FileKind::missing;
           #else
            // The framework's isDirectory() tests one bit of the mode, which sockets and block
            // devices have too.
            struct stat info {};

            if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
                return FileKind::missing;

            if (S_ISREG (info.st_mode))     return FileKind::regular;
            if (S_ISDIR (info.st_mode))     return FileKind::folder;
            if (S_ISFIFO (info.st_mode))    return FileKind::pipe;
            if (S_ISSOCK (info.st_mode))    return FileKind::socket;
            return FileKind::device;
           #endif
        }

        /** Why a file that exists but is not a regular one cannot be used. Pipes, devices and
            sockets are refused before anything opens them: opening a pipe waits for a writer,
            none has an end that can be checked, and an output renamed over a link to one would
            leave a plain file where the link was. */
        juce::String describeNonRegular (FileKind kind)
        {
            switch (kind)
            {
                case FileKind::folder:  return "it is a folder";
                case FileKind::pipe:    return "it is a pipe, not a regular file";
                case FileKind::socket:  return "it is a socket, not a regular file";
                case FileKind::device:  return "it is a device, not a regular file";
                case FileKind::missing:
                case FileKind::regular: break;
            }

            return {};
        }

        /** A file its owner marked read-only is not replaced, even by someone whom the system
            would let write it. */
        bool isReadOnly (const juce::File& file)
        {
           #if JUCE_WINDOWS
            return ! file.hasWriteAccess();
           #else
            struct stat info {};
            return stat (file.getFullPathName().toRawUTF8(), &info) == 0
                && ((info.st_mode & 0222) == 0 || access (file.getFullPathName().toRawUTF8(), W_OK) != 0);
           #endif
        }

        /** A file that replaces an existing one keeps its permissions (one only its owner may
            read stays so), as if it had been written in place. */
        bool keepPermissions (const juce::File& existing, const juce::File& replacement)
        {
           #if JUCE_WINDOWS
            juce::ignoreUnused (existing, replacement);
            return true;
           #else
            struct stat info {};

            if (stat (existing.getFullPathName().toRawUTF8(), &info) != 0)
                return true; // nothing there yet

            return chmod (replacement.getFullPathName().toRawUTF8(), info.st_mode & 07777) == 0;
           #endif
        }

        /** What tells that a file changed while it was read. */
        struct FileStamp
        {
            explicit FileStamp (const juce::File& f) : size (f.getSize()), modified (f.getLastModificationTime()) {}

            bool operator== (const FileStamp& other) const   { return size == other.size && modified == other.modified; }
            bool operator!= (const FileStamp& other) const   { return ! operator== (other); }

            juce::int64 size;
            juce::Time modified;
        };

        /** The audio to render: a file, or the demo signal. */
        struct Input
        {
            std::unique_ptr<InputAudio> file;
            std::unique_ptr<FileStamp> stamp;   // the file as it was when its header was checked
            juce::AudioBuffer<float> demo;
            double sampleRate = 0.0;
            int numChannels = 0;
            juce::int64 length = 0;
            int bitsPerSample = 32;
            bool floatingPoint = false;     // float samples: the demo's, or a file's, which may hold NaN or infinity

            bool read (juce::AudioBuffer<float>& destination, juce::int64 position, int numSamples) const
            {
                if (file != nullptr)
                    return file->read (destination, position, numSamples);

                for (int ch = 0; ch < numChannels; ++ch)
                    destination.copyFrom (ch, 0, demo, ch, static_cast<int> (position), numSamples);

                return true;
            }

            bool hasChanged (const juce::File& source) const
            {
                return stamp != nullptr && FileStamp (source) != *stamp;
            }
        };

        /** The bit depth of WAV that holds the input's samples as they are: 8, 16, 24 or 32. */
        int wavBitsFor (const InputHeader& header)
        {
            return header.isFloat ? 32 : juce::jlimit (8, 32, (static_cast<int> (header.bitsPerSample) + 7) / 8 * 8);
        }

        juce::String openInput (const Settings& settings, Input& input, Notes& notes)
        {
            if (settings.isSnapshotOnly())
            {
                // No audio: a stereo processor at 48 kHz is prepared only to stand behind the window.
                input.sampleRate = 48000.0;
                input.numChannels = 2;
                input.length = 0;
                return {};
            }

            if (settings.demo)
            {
                input.demo = makeDemoSignal();
                input.sampleRate = demoSampleRate;
                input.numChannels = input.demo.getNumChannels();
                input.length = input.demo.getNumSamples();
                input.floatingPoint = true;
                return {};
            }

            const auto& file = settings.input;

            if (const auto kind = getFileKind (file); kind == FileKind::missing)
                return "cannot read " + quoted (file) + ": no such file";
            else if (kind != FileKind::regular)
                return "cannot read " + quoted (file) + ": " + describeNonRegular (kind);

            if (! file.hasReadAccess())
                return "cannot read " + quoted (file) + ": permission denied";

            input.stamp = std::make_unique<FileStamp> (file);
            const auto header = checkInputHeader (file);

            if (header.error.isNotEmpty())
                return quoted (file) + " " + header.error;

            if (! header.recognised)
                return "cannot read " + quoted (file) + ": not a WAV, RF64, AIFF or FLAC file";

            if (header.numChannels > 2)
                return quoted (file) + " has " + juce::String (header.numChannels) + " channels: only mono and stereo files can be rendered";

            // At any other rate the plug-in would pass the audio through unchanged.
            if (const auto rate = header.sampleRate; ! KTSorvaneAudioProcessor::isSupportedSampleRate (rate))
                return quoted (file) + " has a sample rate of " + hertz (rate) + " Hz: Sorvane works at "
                     + hertz (KTSorvaneAudioProcessor::minSampleRate) + " to " + hertz (KTSorvaneAudioProcessor::maxSampleRate) + " Hz";

            juce::String error;
            input.file = openInputAudio (file, header, error);

            if (input.file == nullptr)
                return quoted (file) + " " + error;

            input.sampleRate = input.file->sampleRate;
            input.numChannels = input.file->numChannels;
            input.length = input.file->length;
            input.bitsPerSample = wavBitsFor (header);
            input.floatingPoint = header.isFloat;

            // What really decodes (FLAC) or is in the file (WAV, AIFF) is rendered, whatever the
            // header claims.
            if (header.declaredFrames > input.length)
            {
                notes.inputShort = true;
                notes.warnings.add (quoted (file) + " is shorter than its header says (" + juce::String (header.declaredFrames)
                                    + " sample frames): rendered the " + juce::String (input.length) + " it holds");
            }

            return {};
        }

        juce::String checkOutputs (const Settings& settings)
        {
            if (settings.output != juce::File() && ! settings.output.hasFileExtension ("wav"))
                return "cannot write " + quoted (settings.output) + ": the output must be a .wav file";

            if (settings.plot != juce::File() && ! settings.plot.hasFileExtension ("png"))
                return "cannot write " + quoted (settings.plot) + ": the plot must be a .png file";

            if (settings.snapshot != juce::File() && ! settings.snapshot.hasFileExtension ("png"))
                return "cannot write " + quoted (settings.snapshot) + ": the snapshot must be a .png file";

            const auto outputs = settings.getOutputFiles();

            for (int i = 0; i < outputs.size(); ++i)
            {
                const auto& file = outputs.getReference (i);
                const auto kind = getFileKind (file);

                if (kind != FileKind::missing && kind != FileKind::regular)
                    return "cannot write " + quoted (file) + ": " + describeNonRegular (kind);

                if (! file.getParentDirectory().isDirectory())
                    return "cannot write " + quoted (file) + ": no folder " + quoted (file.getParentDirectory());

                if (! settings.demo && isSameFile (file, settings.input))
                    return "cannot write " + quoted (file) + ": it is the input file";

                for (int j = 0; j < i; ++j)
                    if (isSameFile (file, outputs.getReference (j)))
                        return "cannot write " + quoted (file) + " twice: give each output its own file";

                // Renaming over it would work, but the file says it is not to be replaced.
                if (kind == FileKind::regular && isReadOnly (file))
                    return "cannot write " + quoted (file) + ": it is read-only";
            }

            return {};
        }

        juce::String readState (const juce::File& file, juce::MemoryBlock& state)
        {
            if (const auto kind = getFileKind (file); kind == FileKind::missing)
                return "cannot read the state " + quoted (file) + ": no such file";
            else if (kind != FileKind::regular)
                return "cannot read the state " + quoted (file) + ": " + describeNonRegular (kind);

            // Read with a bound, so that a device or a pipe given by mistake cannot fill memory.
            juce::FileInputStream stream (file);

            if (stream.failedToOpen())
                return "cannot read the state " + quoted (file) + ": " + stream.getStatus().getErrorMessage();

            stream.readIntoMemoryBlock (state, maxStateBytes + 1);

            if (static_cast<juce::int64> (state.getSize()) > maxStateBytes)
                return "cannot read the state " + quoted (file) + ": it is larger than a saved Sorvane state can be ("
                     + juce::String (maxStateBytes) + " bytes at most)";

            if (! isSavedState (state))
                return quoted (file) + " is not a saved Sorvane state";

            return {};
        }

        //==============================================================================
        juce::String writeState (juce::AudioProcessor& processor, const juce::File& destination, const juce::File& shownName)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);

            if (! destination.replaceWithData (state.getData(), state.getSize()))
                return "cannot write " + quoted (shownName);

            return {};
        }

        /** The long-term spectra of the audio before and after the processor, for the plot. */
        struct Spectra
        {
            Spectra (double sampleRate, int numChannels)
                : before (sampleRate, numChannels), after (sampleRate, numChannels)
            {
            }

            LongTermSpectrum before, after;
        };

        /** Runs the processor over the whole input, writing the result to destination unless
            that is File(), and feeding the spectra when there are any. */
        juce::String runAudio (juce::AudioProcessor& processor, const Input& input, const Settings& settings,
                               const juce::File& destination, Spectra* spectra, const ProgressCallback& progress,
                               const StopCallback& shouldStop, Notes& notes)
        {
            const auto failedToWrite = [&] (const juce::String& why)
            {
                return "cannot write " + quoted (settings.output) + (why.isEmpty() ? juce::String() : ": " + why);
            };

            std::unique_ptr<juce::AudioFormatWriter> writer;
            juce::FileOutputStream* file = nullptr;

            if (destination != juce::File())
            {
                auto stream = std::make_unique<juce::FileOutputStream> (destination);

                if (stream->failedToOpen())
                    return failedToWrite (stream->getStatus().getErrorMessage());

                const auto bits = settings.keepBitDepth ? input.bitsPerSample : 32;
                juce::WavAudioFormat wav;

                if (bits == 32 && ! input.floatingPoint && settings.keepBitDepth)
                    writer = createInt32WavWriter (stream.get(), input.sampleRate, input.numChannels);
                else
                    writer.reset (wav.createWriterFor (stream.get(), input.sampleRate, static_cast<unsigned int> (input.numChannels),
                                                       bits, {}, 0));

                if (writer == nullptr)
                    return failedToWrite ("WAV cannot hold " + juce::String (bits) + "-bit samples");

                file = stream.release(); // the writer owns it now
            }

            // The files are read and written in large chunks whatever the block size, so that
            // small blocks cost no more system calls than large ones; the processor still gets
            // exactly blockSize samples per call, as a host would hand them over.
            const auto blockSize = settings.blockSize;
            const auto chunkSize = blockSize * juce::jmax (1, ioChunkSamples / blockSize);
            juce::AudioBuffer<float> chunk (input.numChannels, chunkSize);
            // Whatever a reader might leave unwritten is silence, never old memory.
            chunk.clear();
            juce::MidiBuffer midi;

            for (juce::int64 position = 0; position < input.length;)
            {
                const auto numSamples = static_cast<int> (juce::jmin (static_cast<juce::int64> (chunkSize), input.length - position));
                juce::AudioBuffer<float> view (chunk.getArrayOfWritePointers(), input.numChannels, numSamples);

                if (shouldStop && shouldStop())
                {
                    notes.stopped = true;
                    return "stopped before the end: nothing written";
                }

                const auto wasRead = input.read (view, position, numSamples);

                // A file cut short or rewritten meanwhile would render a mix of two files, or
                // silence where its end was.
                if (input.hasChanged (settings.input))
                    return quoted (settings.input) + " changed while it was being rendered: nothing written";

                if (! wasRead)
                    return "cannot read " + quoted (settings.input) + " at sample " + juce::String (position);

                // One NaN or infinity would run through the filters' state into all that follows.
                if (input.floatingPoint)
                    for (int ch = 0; ch < input.numChannels; ++ch)
                        for (int i = 0; i < numSamples; ++i)
                            if (! std::isfinite (view.getSample (ch, i)))
                                return quoted (settings.input) + " holds a sample that is not a finite number (NaN or infinity) in channel "
                                     + juce::String (ch + 1) + " at sample " + juce::String (position + i) + ": it cannot be rendered";

                if (spectra != nullptr)
                    spectra->before.add (view);

                for (int start = 0; start < numSamples; start += blockSize)
                {
                    juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), input.numChannels, start,
                                                    juce::jmin (blockSize, numSamples - start));
                    processor.processBlock (block, midi);
                }

                if (spectra != nullptr)
                    spectra->after.add (view);

                if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (view, 0, numSamples))
                    return failedToWrite (file->getStatus().failed() ? file->getStatus().getErrorMessage()
                                                                     : juce::String ("the write stopped part of the way (is the disk full?)"));

                position += numSamples;

                if (progress)
                    progress (static_cast<double> (position) / static_cast<double> (input.length));
            }

            if (writer != nullptr)
            {
                const auto headerWritten = writer->flush();
                file->flush();

                if (! headerWritten || file->getStatus().failed())
                    return failedToWrite (file->getStatus().getErrorMessage());
            }

            return {};
        }

        /** Draws the response of the bell cuts that the processor ran, and the spectra. */
        juce::String writePlot (juce::AudioProcessor& processor, const Input& input, const Settings& settings,
                                Spectra& spectra, const juce::File& destination)
        {
            auto* sorvane = dynamic_cast<KTSorvaneAudioProcessor*> (&processor);

            if (sorvane == nullptr)
                return "cannot draw " + quoted (settings.plot) + ": not Sorvane's processor";

            PlotContent content;

            for (int b = 0; b < KTSorvaneAudioProcessor::numBands; ++b)
                content.cleanFilters[(size_t) b] = new juce::dsp::IIR::Coefficients<float> (*sorvane->getCleanFilter (b, 0).coefficients);

            for (int i = 0; i < 4; ++i)
                content.amounts[(size_t) i] = sorvane->getStoredAmount (i);

            spectra.before.finish();
            spectra.after.finish();
            content.sampleRate = input.sampleRate;
            content.sourceName = settings.demo ? juce::String ("built-in demo mix") : settings.input.getFileName();
            content.numChannels = input.numChannels;
            content.lengthInSamples = input.length;
            content.input = &spectra.before;
            content.output = &spectra.after;

            return ResponsePlot (content).writePng (destination, settings.plot);
        }
    }

    //==============================================================================
    OutputStage getOutputStage() noexcept
    {
        return static_cast<OutputStage> (static_cast<int> (outputStage));
    }

    void registerInputFormats (juce::AudioFormatManager& formats)
    {
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);
    }

    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& parameterID)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == parameterID)
                    return ranged;

        return nullptr;
    }

    void applyParameterTexts (juce::AudioProcessor& processor, const Settings& settings)
    {
        for (const auto& [parameterID, text] : settings.parameterTexts)
        {
            auto* parameter = findParameter (processor, parameterID);
            jassert (parameter != nullptr);

            if (parameter != nullptr)
                parameter->setValueNotifyingHost (parameter->getValueForText (text));
        }
    }

    bool isSavedState (const juce::MemoryBlock& data)
    {
        return KTSorvaneAudioProcessor::readStateXml (data.getData(), static_cast<int> (data.getSize())) != nullptr;
    }

    juce::Result render (const Settings& settings, const ProgressCallback& progress, const StopCallback& shouldStop, Notes* notesOut)
    {
        const auto fail = [] (const juce::String& message) { return juce::Result::fail (message); };

        Notes ignoredNotes;
        auto& notes = notesOut != nullptr ? *notesOut : ignoredNotes;
        Input input;

        if (const auto error = openInput (settings, input, notes); error.isNotEmpty())
            return fail (error);

        if (const auto error = checkOutputs (settings); error.isNotEmpty())
            return fail (error);

        juce::MemoryBlock state;

        if (settings.stateToLoad != juce::File())
            if (const auto error = readState (settings.stateToLoad, state); error.isNotEmpty())
                return fail (error);

        std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
        const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (input.numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet);
        layout.outputBuses.add (channelSet);

        if (! processor->setBusesLayout (layout))
            return fail ("the plug-in does not accept " + channelSet.getDescription() + " audio");

        if (! state.isEmpty())
            processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        applyParameterTexts (*processor, settings);

        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (input.sampleRate, settings.blockSize);
        processor->prepareToPlay (input.sampleRate, settings.blockSize);

        // Every output goes to a hidden file beside its destination first; these are deleted
        // again unless everything worked.
        const WritingOutputs writing;
        juce::OwnedArray<juce::TemporaryFile> pending;
        const auto addPending = [&pending] (const juce::File& destination) -> const juce::File&
        {
            return pending.add (new juce::TemporaryFile (destination, juce::TemporaryFile::useHiddenFile))->getFile();
        };

        // Files that describe the settings rather than the audio. Another such output (a picture
        // of the editor, say) is written here the same way: a field in Settings and in
        // getOutputFiles(), a row in the option table, and its writer aimed at addPending().
        if (settings.stateToSave != juce::File())
            if (const auto error = writeState (*processor, addPending (settings.stateToSave), settings.stateToSave); error.isNotEmpty())
                return fail (error);

        if (settings.snapshot != juce::File())
        {
            juce::String error;

            if (! writeEditorSnapshot (*processor, addPending (settings.snapshot), error))
                return fail ("cannot draw " + quoted (settings.snapshot) + ": " + error);
        }

        const auto audioDestination = settings.output != juce::File() ? addPending (settings.output) : juce::File();
        std::unique_ptr<Spectra> spectra;

        if (settings.plot != juce::File())
            spectra = std::make_unique<Spectra> (input.sampleRate, input.numChannels);

        if (const auto error = runAudio (*processor, input, settings, audioDestination, spectra.get(), progress,
                                            shouldStop, notes); error.isNotEmpty())
            return fail (error);

        if (spectra != nullptr)
            if (const auto error = writePlot (*processor, input, settings, *spectra, addPending (settings.plot)); error.isNotEmpty())
                return fail (error);

        processor->releaseResources();

        if (shouldStop && shouldStop())
        {
            notes.stopped = true;
            return fail ("stopped before the end: nothing written");
        }

        for (auto* file : pending)
            if (! keepPermissions (file->getTargetFile(), file->getFile()) || ! file->overwriteTargetFileWithTemporary())
                return fail ("cannot write " + quoted (file->getTargetFile()));

        setOutputStage (OutputStage::written);
        return juce::Result::ok();
    }
}
