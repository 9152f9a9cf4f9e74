/*
 * Checks the header of a WAV, RF64, AIFF/AIFC or FLAC file before rendering, then opens its audio.
 * checkInputHeader reads only the file's first bytes through Header and walks its chunks or
 * metadata blocks. It fills an InputHeader with the audio's layout, or stops at the first problem
 * with an error phrase that completes a sentence about the file. openInputAudio takes a header
 * without an error: PcmAudio decodes WAV and AIFF samples here from the data start and frame size
 * found. FLAC goes to the framework's decoder through a stream that hides the stream's own sample
 * count.
 */
#include "InputCheck.h"

#include "FrameworkCompat.h"

#include <cstring>

namespace Render
{
    namespace
    {
        using juce::int64;
        using juce::uint32;
        using juce::uint64;

        /** Random access to the file's first bytes without reading past its end. */
        class Header
        {
        public:
            // A file that cannot be opened counts as size 0, so every has() check fails and every
            // value read from it is zero.
            explicit Header (const juce::File& file) : stream (file)
            {
                size = stream.openedOk() ? stream.getTotalLength() : 0;
            }

            int64 size = 0;

            // Written as position <= size - length so that a huge length cannot overflow a sum.
            // Example: with size 100, has (96, 4) holds and has (97, 4) does not.
            bool has (int64 position, int64 length) const   { return position >= 0 && length >= 0 && position <= size - length; }

            // Fails without touching the stream when the range lies outside the file. A short read
            // also fails.
            bool read (int64 position, void* destination, int length)
            {
                return has (position, length) && stream.setPosition (position) && stream.read (destination, length) == length;
            }

            // Reads a little-endian value of 1 to 4 bytes; bytes 10 27 give 0x2710. When the bytes
            // lie past the end the buffer stays zeroed, so missing fields read as 0.
            uint32 le (int64 position, int bytes)
            {
                juce::uint8 b[4] {};
                read (position, b, bytes);
                uint32 v = 0;

                // Runs from the last byte down, so the last byte ends up most significant.
                for (int i = bytes; --i >= 0;)
                    v = (v << 8) | b[i];

                return v;
            }

            // Big-endian: the first byte is most significant, so bytes 00 22 give 34.
            uint32 be (int64 position, int bytes)
            {
                juce::uint8 b[4] {};
                read (position, b, bytes);
                uint32 v = 0;

                for (int i = 0; i < bytes; ++i)
                    v = (v << 8) | b[i];

                return v;
            }

            // The low word comes first, so the eight bytes are read as one little-endian 64-bit
            // value.
            uint64 le64 (int64 position)    { return le (position, 4) | (static_cast<uint64> (le (position + 4, 4)) << 32); }

            juce::String id (int64 position)
            {
                char text[5] {};
                read (position, text, 4);

                for (int i = 0; i < 4; ++i)
                    if (text[i] < 0x20 || text[i] > 0x7e)
                        text[i] = '?';

                return juce::String (text);
            }

        private:
            juce::FileInputStream stream;
        };

        // Far more chunks than any real file has: a walk of tiny chunks through a large file
        // would otherwise take a read per eight bytes.
        constexpr int maxChunks = 10000;

        // Each error text starts with a verb, as the rest of a sentence about the file.
        juce::String tooMany()
        {
            return "is damaged: it has more than " + juce::String (maxChunks) + " chunks";
        }

        juce::String tooLong (const juce::String& chunk, int64 position)
        {
            return "is damaged: its '" + chunk + "' chunk at byte " + juce::String (position)
                 + " claims more bytes than the file holds";
        }

        juce::String badRate (uint64 rate)
        {
            return "has a sample rate of " + juce::String (rate) + " Hz, which cannot be read";
        }

        /** Frames from bytes, in range for the framework's 64-bit signed counts. */
        int64 framesOf (uint64 bytes, uint32 bytesPerFrame)
        {
            // Callers pass a nonzero frame size: a checked block size, or a COMM size of at least
            // one byte. The clamp matters only for 64-bit RF64 sizes, where dividing by a small
            // frame size can exceed the int64 range.
            return static_cast<int64> (juce::jmin (bytes / bytesPerFrame, static_cast<uint64> (std::numeric_limits<int64>::max())));
        }

        //==============================================================================
        void checkWav (Header& h, InputHeader& result)
        {
            // Fills result from the chunks of a RIFF or RF64 WAVE file, or sets result.error and
            // returns at the first problem. The walk starts after the 12-byte header and its WAVE
            // tag.
            const auto isRF64 = h.id (0) == "RF64";
            // A writer that cannot go back to fill in its sizes (one writing to a pipe) leaves 0
            // or 0xFFFFFFFF in them: the file then goes on to its end.
            const auto isStreamingSize = [] (uint32 size) { return size == 0 || size == 0xffffffff; };
            const auto streamed = ! isRF64 && isStreamingSize (h.le (4, 4));
            // A RIFF size counts the bytes after the first eight, hence the + 8. A streamed file
            // runs to its real end instead.
            uint64 end = streamed ? static_cast<uint64> (h.size) : static_cast<uint64> (h.le (4, 4)) + 8;
            int64 position = 12;
            uint64 rf64DataSize = 0;

            if (isRF64)
            {
                // The framework's reader takes the sizes from a ds64 chunk, which must come first.
                if (h.id (12) != "ds64" || h.le (16, 4) < 28 || ! h.has (20, 28))
                    { result.error = "is damaged: an RF64 file without its ds64 chunk"; return; }

                // The ds64 body holds the 64-bit RIFF size at its start and the 64-bit data size
                // after it. The walk then resumes after the ds64 chunk, padded to an even length.
                end = h.le64 (20) + 8;
                rf64DataSize = h.le64 (28);
                const auto size = h.le (16, 4);
                position = 20 + static_cast<int64> (size) + (size & 1);
            }

            // Chunks are walked only within the shorter of the declared size and the real file.
            const auto limit = static_cast<int64> (juce::jmin (end, static_cast<uint64> (h.size)));
            uint32 bytesPerFrame = 0;
            auto seenData = false;

            // Each pass needs a full 8-byte chunk header, id and size, before the limit. A partial
            // header at the end is ignored.
            for (int count = 0; position + 8 <= limit; ++count)
            {
                if (count == maxChunks)
                    { result.error = tooMany(); return; }

                const auto chunk = h.id (position);
                const auto size = h.le (position + 4, 4);
                const auto body = position + 8;
                // Chunk bodies are padded to an even length, so an odd size skips one more byte.
                // Example: a 'LIST' chunk of size 25 at byte 36 is followed by the next chunk at
                // 36 + 8 + 25 + 1 = 70.
                auto next = body + static_cast<int64> (size) + (size & 1);

                if (chunk == "fmt ")
                {
                    // bytesPerFrame is nonzero only once a format has been accepted, so it also
                    // serves as the flag that 'fmt ' was seen.
                    if (bytesPerFrame != 0)
                        { result.error = "is damaged: it has two 'fmt ' chunks"; return; }

                    if (size < 16 || ! h.has (body, 16))
                        { result.error = tooLong (chunk, position); return; }

                    // These are the fields of the 16-byte base layout: format tag, channels and
                    // rate, then the block size at 12 and the bits at 14.
                    auto format = h.le (body, 2);
                    const auto channels = h.le (body + 2, 2);
                    const auto rate = h.le (body + 4, 4);
                    const auto blockAlign = h.le (body + 12, 2);
                    const auto bits = h.le (body + 14, 2);

                    // An extensible format needs the 40-byte layout. When the rest of its
                    // sub-format identifier matches, that identifier's first four bytes, at body +
                    // 24, give the real format tag. Any other identifier becomes 0xffff, which the
                    // next test rejects as encoded.
                    if (format == 0xfffe)
                    {
                        // The sub-format's GUID: PCM or float, with the standard tail.
                        const juce::uint8 tail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                        juce::uint8 guidTail[sizeof (tail)] {};

                        if (size < 40 || ! h.read (body + 28, guidTail, sizeof (guidTail)))
                            { result.error = "is damaged: its 'fmt ' chunk is too short for its format"; return; }

                        format = std::memcmp (guidTail, tail, sizeof (tail)) == 0 ? h.le (body + 24, 4) : 0xffff;
                    }

                    const auto isFloat = format == 3;

                    if (format != 1 && ! isFloat)
                        { result.error = "holds compressed or encoded audio (format " + juce::String::toHexString ((int) format)
                                         + "): only PCM and 32-bit float WAV files can be read"; return; }

                    if (channels == 0)
                        { result.error = "has no channels"; return; }

                    // The rate must fit in a positive 32-bit int.
                    if (rate == 0 || rate > 0x7fffffff)
                        { result.error = badRate (rate); return; }

                    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                        { result.error = "has " + juce::String (bits) + "-bit " + (isFloat ? "float" : "PCM")
                                         + " samples: WAV files can be read with 8, 16, 24 or 32-bit PCM or 32-bit float samples"; return; }

                    // The block size must be exactly one sample for each channel: 2 channels of 24
                    // bits give 6 bytes.
                    if (blockAlign != channels * bits / 8)
                        { result.error = "is damaged: its block size of " + juce::String (blockAlign) + " bytes does not fit "
                                         + juce::String (channels) + " channels of " + juce::String (bits) + " bits"; return; }

                    result.numChannels = channels;
                    result.sampleRate = rate;
                    result.bitsPerSample = bits;
                    result.isFloat = isFloat;
                    // 8-bit WAV samples are unsigned; PcmAudio flips their sign bit when it reads
                    // them.
                    result.unsignedBytes = bits == 8;
                    bytesPerFrame = blockAlign;
                }
                else if (chunk == "data")
                {
                    if (bytesPerFrame == 0)
                        { result.error = "is damaged: its audio data comes before its format ('fmt ' chunk)"; return; }

                    if (seenData)
                        { result.error = "is damaged: it has two 'data' chunks"; return; }

                    seenData = true;
                    result.dataStart = body;
                    result.bytesPerFrame = bytesPerFrame;
                    // h.size - body is not negative here, because the loop only reaches a chunk
                    // whose 8-byte header lies within the file.
                    const auto available = static_cast<uint64> (h.size - body);
                    // A data size of 0 is a streamed one only in a streamed file: elsewhere it is
                    // an empty chunk that other chunks may follow.
                    const auto toTheEnd = ! isRF64 && (size == 0xffffffff || (size == 0 && streamed));
                    // An RF64 data size always comes from ds64. Example: a data chunk with its
                    // body at 44 and size 1000, in a 2000-byte file of 4-byte frames, leaves 1956
                    // bytes available. That gives 250 declared frames and 250 frames in the file,
                    // and the walk goes on at byte 1044.
                    const auto declared = toTheEnd ? available : isRF64 ? rf64DataSize : static_cast<uint64> (size);
                    result.declaredFrames = framesOf (declared, bytesPerFrame);
                    result.framesInFile = framesOf (juce::jmin (declared, available), bytesPerFrame);

                    // Data that reaches or passes the file's end ends the walk. A truncated file
                    // keeps as framesInFile only what is present.
                    if (declared >= available)
                        break;

                    // The next chunk is found from the size actually used, which for RF64 is the
                    // ds64 size and not the chunk's own field.
                    next = body + static_cast<int64> (declared) + static_cast<int64> (declared & 1);
                }
                else if (next > h.size)
                {
                    // Unknown chunks are skipped, but one that runs past the end is reported as
                    // damage. 'fmt ' and 'data' chunks never reach this test.
                    result.error = tooLong (chunk, position);
                    return;
                }

                position = next;
            }

            // A walk that ends without both chunks is rejected, even though the fields from 'fmt '
            // may already be filled.
            if (bytesPerFrame == 0)
                result.error = "is damaged: it has no format ('fmt ' chunk)";
            else if (! seenData)
                result.error = "is damaged: no audio data ('data' chunk) was found within it";
        }

        //==============================================================================
        void checkAiff (Header& h, InputHeader& result)
        {
            // AIFF stores every number big-endian. The FORM size, like RIFF's, counts the bytes
            // after the first eight.
            const auto formSize = h.be (4, 4);

            if (formSize > 0x7fffffff)
                { result.error = "is damaged: its FORM chunk's size is out of range"; return; }

            // As in WAV, the limit is the shorter of the declared FORM and the real file.
            const auto limit = juce::jmin (static_cast<int64> (formSize) + 8, h.size);
            int64 position = 12;
            uint32 bytesPerFrame = 0;
            uint32 commFrames = 0;
            auto seenData = false;

            for (int count = 0; position + 8 <= limit; ++count)
            {
                if (count == maxChunks)
                    { result.error = tooMany(); return; }

                const auto chunk = h.id (position);
                const auto size = h.be (position + 4, 4);
                const auto body = position + 8;
                // Unlike the WAV walk, this one adds padding from the end position (next & 1) only
                // at the bottom of the loop, after the SSND test has seen the unpadded end.
                auto next = body + static_cast<int64> (size);

                if (chunk == "COMM")
                {
                    if (bytesPerFrame != 0)
                        { result.error = "is damaged: it has two 'COMM' chunks"; return; }

                    if (size < 18 || ! h.has (body, 18))
                        { result.error = tooLong (chunk, position); return; }

                    const auto channels = h.be (body, 2);
                    // The frame count is kept until SSND, which may hold fewer frames.
                    commFrames = h.be (body + 2, 4);
                    const auto bits = h.be (body + 6, 2);
                    // The sample rate is an 80-bit extended float: a 16-bit sign and exponent,
                    // then a 64-bit mantissa whose top 32 bits are read here. A set sign bit makes
                    // the exponent 0x8000 or more, so negative rates fail the range test below.
                    const auto exponent = static_cast<int> (h.be (body + 8, 2));
                    const auto mantissa = h.be (body + 10, 4);
                    auto compression = juce::String ("NONE");

                    // A COMM chunk longer than 18 bytes names its compression right after the
                    // rate. A shorter one is read as uncompressed.
                    if (size > 18)
                        compression = h.id (body + 18);

                    const auto isFloat = compression == "fl32" || compression == "FL32";

                    if (! isFloat && compression != "NONE" && compression != "twos" && compression != "sowt")
                        { result.error = "holds audio stored as '" + compression + "': only PCM and 32-bit float AIFF files can be read"; return; }

                    if (channels == 0)
                        { result.error = "has no channels"; return; }

                    // The framework reads rates from 2 Hz up to 2^29 Hz; it takes the top 32 bits of the mantissa.
                    if (exponent < 0x4000 || exponent > 0x401c)
                        { result.error = "has a sample rate that cannot be read"; return; }

                    // The exponent is biased by 16383 and the mantissa's top bit sits at bit 31,
                    // so the shift is 16383 + 31 - exponent, from 2 to 30 within the range above.
                    // Example: 44100 Hz is stored with exponent 0x400E and mantissa 0xAC440000;
                    // the shift is 16, which gives 0xAC44 = 44100.
                    const auto rate = mantissa >> (16414 - exponent);

                    if (rate == 0)
                        { result.error = badRate (rate); return; }

                    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                        { result.error = "has " + juce::String (bits) + "-bit " + (isFloat ? "float" : "PCM")
                                         + " samples: AIFF files can be read with 8, 16, 24 or 32-bit PCM or 32-bit float samples"; return; }

                    result.numChannels = channels;
                    result.sampleRate = rate;
                    result.bitsPerSample = bits;
                    result.isFloat = isFloat;
                    // 'sowt' is the little-endian form; every other accepted form is big-endian.
                    result.bigEndian = compression != "sowt";
                    // AIFF has no block size field, so the frame size comes from the channels and
                    // bits.
                    bytesPerFrame = channels * bits / 8;
                }
                else if (chunk == "SSND")
                {
                    if (bytesPerFrame == 0)
                        { result.error = "is damaged: its audio data comes before its format ('COMM' chunk)"; return; }

                    // The SSND body starts with an offset and a block size, eight bytes in all.
                    // The samples begin after those eight bytes plus the offset.
                    const auto offset = h.be (body, 4);

                    if (size < 8 || ! h.has (body, 8) || offset > 0x7fffffff)
                        { result.error = tooLong (chunk, position); return; }

                    if (seenData)
                        { result.error = "is damaged: it has two 'SSND' chunks"; return; }

                    seenData = true;
                    const auto start = body + 8 + static_cast<int64> (offset);
                    const auto available = static_cast<uint64> (juce::jmax (static_cast<int64> (0), h.size - start));
                    // These are the bytes the chunk declares for samples after its eight-byte
                    // prefix and the offset, never below 0.
                    const auto chunkBytes = juce::jmax (static_cast<int64> (0), static_cast<int64> (size) - 8 - static_cast<int64> (offset));
                    // The smaller of the two counts: the COMM chunk's and what the SSND chunk holds.
                    result.dataStart = start;
                    result.bytesPerFrame = bytesPerFrame;
                    result.declaredFrames = juce::jmin (static_cast<int64> (commFrames), framesOf (static_cast<uint64> (chunkBytes), bytesPerFrame));
                    result.framesInFile = juce::jmin (result.declaredFrames, framesOf (available, bytesPerFrame));

                    // A chunk that runs past the file's end ends the walk, keeping the frames that
                    // are present.
                    if (next > h.size)
                        break;
                }
                else if (next > h.size)
                {
                    result.error = tooLong (chunk, position);
                    return;
                }

                // Moves on from the chunk's end to the next even byte.
                position = next + (next & 1);
            }

            if (bytesPerFrame == 0)
                result.error = "is damaged: it has no format ('COMM' chunk)";
            else if (! seenData)
                result.error = "is damaged: no audio data ('SSND' chunk) was found within it";
        }

        //==============================================================================
        /** Where the FLAC stream starts: after an ID3v2 tag, if there is one. */
        int64 flacStart (Header& h)
        {
            // The tag's fourth byte is its version, so only three characters name it.
            if (! h.id (0).startsWith ("ID3"))
                return 0;

            // ID3v2 sizes are sync-safe: four bytes of seven bits each. Example: bytes 00 00 02 01
            // give 2 << 7 | 1 = 257, so the stream starts at 10 + 257 = 267, or at 277 when the
            // flags byte announces a footer (0x10).
            const auto syncSafe = (h.be (6, 1) << 21) | (h.be (7, 1) << 14) | (h.be (8, 1) << 7) | h.be (9, 1);
            return 10 + static_cast<int64> (syncSafe) + ((h.be (5, 1) & 0x10) != 0 ? 10 : 0);
        }

        void checkFlac (Header& h, int64 start, InputHeader& result)
        {
            // Set before any check, so it holds even when result carries an error.
            result.isFlac = true;
            const auto info = start + 8;

            // The first metadata block, after the four-byte 'fLaC' mark, must be the stream
            // information. That is type 0 in the low seven bits of its header byte, with a fixed
            // 34-byte body that starts at info.
            if ((h.be (start + 4, 1) & 0x7f) != 0 || h.be (start + 5, 3) != 34 || ! h.has (info, 34))
                { result.error = "is damaged: its FLAC stream information is missing"; return; }

            // Bytes 10 to 17 of the stream information pack, from the most significant end, 20
            // bits of sample rate, 3 bits of channels minus one, 5 bits of bits minus one and 36
            // bits of total samples.
            const auto packed = (static_cast<uint64> (h.be (info + 10, 4)) << 32) | h.be (info + 14, 4);
            const auto rate = static_cast<uint32> (packed >> 44);
            const auto channels = static_cast<uint32> ((packed >> 41) & 7) + 1;
            const auto bits = static_cast<uint32> ((packed >> 36) & 31) + 1;

            if (rate == 0)
                { result.error = badRate (rate); return; }

            if (bits < 4)
                { result.error = "has " + juce::String (bits) + "-bit samples: FLAC files can be read with 4 to 32 bits"; return; }

            // The decoder takes the last stream information it meets, so there must be exactly
            // one; and the audio must start right after the metadata, where the decoder looks.
            auto position = start + 4;

            // Walks every block header, beginning again with the stream information. Bit 0x80 of
            // the first byte marks the last block, the low seven bits give the type, and the next
            // three bytes give the body length.
            for (int count = 0;; ++count)
            {
                if (count == maxChunks)
                    { result.error = tooMany(); return; }

                if (! h.has (position, 4))
                    { result.error = "is damaged: its FLAC metadata ends before its audio"; return; }

                const auto blockHeader = h.be (position, 1);
                const auto type = blockHeader & 0x7f;
                const auto length = static_cast<int64> (h.be (position + 1, 3));

                if (count > 0 && type == 0)
                    { result.error = "is damaged: it has two FLAC stream information blocks"; return; }

                if (type == 127)
                    { result.error = "is damaged: it has a FLAC metadata block of a forbidden type"; return; }

                if (! h.has (position + 4, length))
                    { result.error = tooLong ("FLAC metadata", position); return; }

                position += 4 + length;

                if ((blockHeader & 0x80) != 0)
                    break;
            }

            // A frame starts with 0xFFF8 or 0xFFF9 in its first two bytes, hence the mask. A
            // stream that ends right after its metadata passes this test.
            if (h.has (position, 2) && (h.be (position, 2) & 0xfffe) != 0xfff8)
                { result.error = "is damaged: no FLAC audio frame starts where its metadata ends"; return; }

            result.numChannels = channels;
            result.sampleRate = rate;
            result.bitsPerSample = bits;
            // The low 36 bits are the declared sample count, where 0 means unknown.
            result.declaredFrames = static_cast<int64> (packed & 0xfffffffffULL);
        }

        //==============================================================================
        /** The file, with the FLAC stream's sample count read as 0 (unknown). */
        class FlacWithoutCount final : public juce::InputStream
        {
        public:
            // countStart is the file offset of the byte that holds the count's top four bits.
            FlacWithoutCount (const juce::File& file, int64 countStart) : source (file), countAt (countStart) {}

            bool openedOk() const                   { return source.openedOk(); }
            int64 getTotalLength() override         { return source.getTotalLength(); }
            bool isExhausted() override             { return source.isExhausted(); }
            int64 getPosition() override            { return source.getPosition(); }
            bool setPosition (int64 p) override     { return source.setPosition (p); }

            int read (void* destination, int maxBytes) override
            {
                const auto from = source.getPosition();
                // Every read passes through; only the bytes that overlap countAt to countAt + 4
                // are changed. Example: with countAt at 21, a read of 4096 bytes from 0 keeps the
                // high half of byte 21, which belongs to the bits-per-sample field, and clears
                // bytes 22 to 25. A read that starts at 23 clears only its first three bytes.
                const auto count = source.read (destination, maxBytes);
                auto* bytes = static_cast<juce::uint8*> (destination);

                // The count's 36 bits: the low half of one byte and the four after it.
                for (int64 i = juce::jmax (from, countAt); i < juce::jmin (from + count, countAt + 5); ++i)
                    bytes[i - from] &= (i == countAt ? 0xf0 : 0x00);

                return count;
            }

        private:
            juce::FileInputStream source;
            int64 countAt;
        };
    }

    //==============================================================================
    InputHeader checkInputHeader (const juce::File& file)
    {
        // The type is chosen from the first twelve bytes: a RIFF or RF64 mark with WAVE at byte 8,
        // or a FORM mark with AIFF or AIFC. Otherwise a 'fLaC' mark is looked for at the start or
        // after an ID3v2 tag. A file that matches none, including an empty one, is returned
        // without recognised being set.
        Header h (file);
        InputHeader result;
        const auto first = h.id (0);

        if ((first == "RIFF" || first == "RF64") && h.id (8) == "WAVE")
        {
            result.recognised = true;
            checkWav (h, result);
        }
        else if (first == "FORM" && (h.id (8) == "AIFF" || h.id (8) == "AIFC"))
        {
            result.recognised = true;
            checkAiff (h, result);
        }
        else if (const auto start = flacStart (h); h.id (start) == "fLaC")
        {
            result.recognised = true;
            checkFlac (h, start, result);
        }

        return result;
    }

    namespace
    {
        /** WAV, RF64 and AIFF audio, read from the layout the header check found. Samples come
            out as the framework's readers give them: integers scaled by 1 / 0x7fffffff from
            their 32-bit left-justified value, so a render is the same as it always was. */
        class PcmAudio final : public InputAudio
        {
        public:
            // The length is the frames actually in the file and not the declared count, so a
            // truncated file is read only as far as it goes.
            PcmAudio (const juce::File& file, const InputHeader& h) : stream (file), header (h)
            {
                numChannels = static_cast<int> (h.numChannels);
                sampleRate = h.sampleRate;
                length = h.framesInFile;
            }

            bool openedOk() const   { return stream.openedOk(); }

            bool read (juce::AudioBuffer<float>& destination, int64 startFrame, int numFrames) override
            {
                // Callers keep each read within length, and destination needs numChannels channels
                // of at least numFrames samples.
                jassert (startFrame >= 0 && numFrames >= 0 && startFrame + numFrames <= length);
                const auto frameBytes = static_cast<int> (header.bytesPerFrame);
                const auto bytes = static_cast<size_t> (numFrames) * static_cast<size_t> (frameBytes);
                // The scratch block only grows, so repeated reads of the same size reuse it.
                raw.ensureSize (bytes);

                // Frames are stored interleaved from dataStart, each one block of bytesPerFrame
                // bytes.
                if (! stream.setPosition (header.dataStart + startFrame * frameBytes)
                    || stream.read (raw.getData(), static_cast<int> (bytes)) != static_cast<int> (bytes))
                    return false;

                const auto* data = static_cast<const juce::uint8*> (raw.getData());
                const auto sampleBytes = static_cast<int> (header.bitsPerSample / 8);

                for (int ch = 0; ch < numChannels; ++ch)
                {
                    auto* out = destination.getWritePointer (ch);

                    // Sample ch of frame i sits at i * frameBytes + ch * sampleBytes within the
                    // block read.
                    for (int i = 0; i < numFrames; ++i)
                        out[i] = sampleAt (data + static_cast<size_t> (i * frameBytes + ch * sampleBytes), sampleBytes);
                }

                return true;
            }

        private:
            float sampleAt (const juce::uint8* b, int sampleBytes) const
            {
                uint32 word = 0;

                // Puts the sample's bytes at the top of a 32-bit word, most significant first,
                // whatever the file's byte order. Example: 24-bit little-endian bytes 56 34 12
                // give 0x12345600.
                for (int k = 0; k < sampleBytes; ++k)
                    word |= static_cast<uint32> (b[header.bigEndian ? k : sampleBytes - 1 - k]) << (8 * (3 - k));

                if (header.isFloat)
                {
                    float value;
                    std::memcpy (&value, &word, sizeof (value));
                    return value;
                }

                // Flipping the top bit turns an unsigned 8-bit sample into a signed one, so a
                // silent 0x80 becomes 0.
                if (header.unsignedBytes)
                    word ^= 0x80000000u;

                // Left-justified samples of every width share one scale: 0x40000000 gives about
                // 0.5.
                return static_cast<float> (static_cast<juce::int32> (word)) * (1.0f / static_cast<float> (0x7fffffff));
            }

            juce::FileInputStream stream;
            InputHeader header;
            juce::MemoryBlock raw;
        };

        /** FLAC audio through the framework's decoder, whose own count of frames it decodes is
            the length. */
        class FlacAudio final : public InputAudio
        {
        public:
            explicit FlacAudio (std::unique_ptr<juce::AudioFormatReader> r) : reader (std::move (r))
            {
                numChannels = static_cast<int> (reader->numChannels);
                sampleRate = reader->sampleRate;
                length = reader->lengthInSamples;
            }

            bool read (juce::AudioBuffer<float>& destination, int64 startFrame, int numFrames) override
            {
                // The decoder fills numChannels channels from startFrame, and its success or
                // failure is passed on.
                return reader->read (destination.getArrayOfWritePointers(), numChannels, startFrame, numFrames);
            }

        private:
            std::unique_ptr<juce::AudioFormatReader> reader;
        };
    }

    std::unique_ptr<InputAudio> openInputAudio (const juce::File& file, const InputHeader& header, juce::String& error)
    {
        // The header must come from checkInputHeader, recognised and without an error.
        jassert (header.recognised && header.error.isEmpty());

        if (! header.isFlac)
        {
            auto audio = std::make_unique<PcmAudio> (file, header);

            if (audio->openedOk())
                return audio;

            error = "cannot be opened";
            return {};
        }

        // The decoder is given the stream with its frame count hidden: it then counts the frames
        // that really decode, which is what is rendered.
        Header h (file);
        // The count sits in the stream information body, which begins 8 bytes after the stream
        // start, from that body's byte 13 on. The start is found again through a fresh Header,
        // which flacStart needs.
        auto stream = std::make_unique<FlacWithoutCount> (file, flacStart (h) + 8 + 13);

        if (! stream->openedOk())
            { error = "cannot be opened"; return {}; }

        // With false, a reader that cannot be created leaves the stream with its unique_ptr, which
        // then deletes it.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (stream.get(), false));

        if (reader == nullptr)
            { error = "is damaged: its FLAC stream cannot be decoded"; return {}; }

        stream.release(); // the reader owns it now

        // A decoder that reports other channels or another rate than the header check found is
        // rejected. The reader, which now owns the stream, deletes it on return.
        if (reader->numChannels != header.numChannels || ! FrameworkCompat::exactlyEqual (reader->sampleRate, header.sampleRate))
            { error = "is damaged: its FLAC stream information cannot be read consistently"; return {}; }

        return std::make_unique<FlacAudio> (std::move (reader));
    }
}
