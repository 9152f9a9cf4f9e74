/*
 * Writes interleaved 32-bit little-endian integer PCM as a WAVE_FORMAT_EXTENSIBLE file, behind the
 * framework's AudioFormatWriter interface. The constructor writes a 104-byte header at the
 * stream's current position with a data size of zero, each write appends samples and counts their
 * bytes in dataBytes, and flush (also run by the destructor) seeks back to rewrite the header with
 * the real sizes. Because the header's length never changes, it can be rewritten in place any
 * number of times without moving the audio. Once a write fails, the failure is remembered and
 * every later write and flush reports it.
 */
#include "Int32WavWriter.h"

#include <cstring>

namespace Render
{
    namespace
    {
        // 12 bytes of RIFF header, 36 of JUNK/ds64 chunk (8 plus 28), 48 of fmt chunk (8 plus 40)
        // and 8 of data chunk header: 12 + 36 + 48 + 8 = 104.
        constexpr int headerBytes = 104;                // up to the first sample
        // The largest size a 32-bit RIFF size field can hold; past it the header is written as
        // RF64.
        constexpr juce::uint64 maxRiffSize = 0xFFFFFFFFu;

        class Int32WavWriter final : public juce::AudioFormatWriter
        {
        public:
            // headerPosition is taken before the header is written, so that flush can return to it
            // even when the stream did not start at zero.
            Int32WavWriter (juce::OutputStream* stream, double rate, int channels)
                : AudioFormatWriter (stream, "WAV file", rate, static_cast<unsigned int> (channels), 32),
                  headerPosition (stream->getPosition())
            {
                // Tells the base class to hand write() integer samples rather than floats.
                usesFloatingPointData = false;
                writeHeader();
            }

            ~Int32WavWriter() override
            {
                flush();
            }

            bool write (const int** data, int numSamples) override
            {
                // After a failed write nothing more is written, so the data never has a gap that
                // the header's count would hide.
                if (failed || numSamples <= 0)
                    return ! failed;

                const auto bytes = static_cast<size_t> (numSamples) * numChannels * 4;
                scratch.ensureSize (bytes, false);
                auto* dest = static_cast<char*> (scratch.getData());

                for (int i = 0; i < numSamples; ++i)
                {
                    for (unsigned int ch = 0; ch < numChannels; ++ch, dest += 4)
                    {
                        // Each int's bits are stored unchanged; a channel whose pointer is null is
                        // written as silence.
                        const auto sample = static_cast<juce::uint32> (data[ch] != nullptr ? data[ch][i] : 0);
                        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (sample);
                        std::memcpy (dest, &littleEndian, 4);
                    }
                }

                if (! output->write (scratch.getData(), bytes))
                {
                    failed = true;
                    return false;
                }

                // Only bytes the stream accepted are counted, so the sizes flush writes match the
                // data on disk.
                dataBytes += bytes;
                return true;
            }

            bool flush() override
            {
                const auto end = output->getPosition();
                // The header is rewritten only if the stream can seek back to it; the position is
                // then restored so later writes append after the audio.
                const auto ok = output->setPosition (headerPosition) && writeHeader() && output->setPosition (end);
                output->flush();
                return ok && ! failed;
            }

        private:
            /** RIFF, a JUNK chunk that RF64 turns into its ds64, the extensible format and the
                data chunk's header: always 104 bytes, so the audio never moves. */
            bool writeHeader()
            {
                // The RIFF size counts everything after its own 8 bytes: 96 header bytes plus the
                // audio. For example, 4 GiB of audio gives 4294967392, above the 32-bit limit, so
                // RF64 is chosen.
                const auto riffSize = static_cast<juce::uint64> (headerBytes - 8) + dataBytes;
                const auto isRF64 = riffSize > maxRiffSize;
                const auto frames = dataBytes / (numChannels * 4);

                juce::MemoryOutputStream header (headerBytes);
                header.write (isRF64 ? "RF64" : "RIFF", 4);
                // In RF64 the 32-bit size fields hold -1 (all bits set), and the true sizes live
                // in the ds64 chunk.
                header.writeInt (isRF64 ? -1 : static_cast<int> (riffSize));
                header.write ("WAVE", 4);

                header.write (isRF64 ? "ds64" : "JUNK", 4);
                // 28 bytes: three 64-bit sizes (RIFF, data, frames) and a 32-bit count of table
                // entries, here 0.
                header.writeInt (28);
                header.writeInt64 (isRF64 ? static_cast<juce::int64> (riffSize) : 0);
                header.writeInt64 (isRF64 ? static_cast<juce::int64> (dataBytes) : 0);
                header.writeInt64 (isRF64 ? static_cast<juce::int64> (frames) : 0);
                header.writeInt (0);

                const auto blockAlign = static_cast<int> (numChannels) * 4;
                header.write ("fmt ", 4);
                header.writeInt (40);
                header.writeShort (static_cast<short> (0xFFFE));      // extensible
                header.writeShort (static_cast<short> (numChannels));
                header.writeInt (juce::roundToInt (sampleRate));
                header.writeInt (juce::roundToInt (sampleRate) * blockAlign);
                header.writeShort (static_cast<short> (blockAlign));
                header.writeShort (32);
                // cbSize of 22: the extension bytes that follow, which are valid bits, channel
                // mask and the 16-byte sub-format.
                header.writeShort (22);
                header.writeShort (32);                                 // every bit is valid
                header.writeInt (numChannels == 1 ? 0x4 : 0x3);         // front centre; front left and right

                // The PCM sub-format, 00000001-0000-0010-8000-00AA00389B71.
                constexpr unsigned char pcm[] { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
                header.write (pcm, sizeof (pcm));

                header.write ("data", 4);
                header.writeInt (isRF64 ? -1 : static_cast<int> (dataBytes));

                jassert (header.getDataSize() == static_cast<size_t> (headerBytes));
                return output->write (header.getData(), header.getDataSize());
            }

            juce::MemoryBlock scratch;
            juce::int64 headerPosition = 0;
            juce::uint64 dataBytes = 0;
            bool failed = false;
        };
    }

    std::unique_ptr<juce::AudioFormatWriter> createInt32WavWriter (juce::OutputStream* stream, double sampleRate, int numChannels)
    {
        // Only mono and stereo are accepted, matching the two channel masks the header can write.
        if (stream == nullptr || numChannels < 1 || numChannels > 2 || sampleRate <= 0.0)
            return nullptr;

        return std::make_unique<Int32WavWriter> (stream, sampleRate, numChannels);
    }
}
