/*
 * Builds WAV, RF64, AIFF, AIFF-C and FLAC files byte by byte, some damaged on purpose, then runs
 * the renderer on them and checks its exit code, its message, the frames it writes and what is
 * left in the folder. The small builders chain on one growing MemoryBlock, and each format helper
 * fills in header sizes the way its format lays them out. The table of cases drives one
 * parameterised test, where exit code 1 means refused with nothing written and 3 means rendered
 * with a warning. The remaining tests cover FLAC headers that claim too much, bytes outside the
 * declared file, ID3 tags, odd bit depths, 32-bit integers and streamed sizes.
 */
#include "RenderTestHelpers.h"

#include <cstring>
#include <limits>
#include <tuple>

using namespace RenderTestHelpers;

namespace
{
    /** A file's bytes, field by field. */
    struct Bytes
    {
        // Appends the characters without the terminating null, so a chunk id such as "fmt " takes
        // exactly four bytes.
        Bytes& text (const char* t)         { data.append (t, std::strlen (t)); return *this; }
        // Keeps only the low 8 bits, which is why le and be can pass shifted values and emit one
        // byte per call.
        Bytes& byte (juce::uint64 v)        { const auto b = static_cast<juce::uint8> (v & 0xff); data.append (&b, 1); return *this; }
        // Low byte first over n bytes: le (0x1234, 2) gives 34 12. Any bytes of v beyond n are not
        // written.
        Bytes& le (juce::uint64 v, int n)   { for (int i = 0; i < n; ++i) byte (v >> (8 * i)); return *this; }
        // High byte first: i counts down from n - 1, so be (0x1234, 2) gives 12 34.
        Bytes& be (juce::uint64 v, int n)   { for (int i = n; --i >= 0;) byte (v >> (8 * i)); return *this; }
        Bytes& zeros (size_t n)             { for (size_t i = 0; i < n; ++i) byte (0); return *this; }
        Bytes& add (const juce::MemoryBlock& b) { data.append (b.getData(), b.getSize()); return *this; }

        // Copies each float's IEEE bit pattern into an integer before writing it little-endian, so
        // NaN and infinity reach the file with their exact bits.
        Bytes& floats (std::initializer_list<float> values)
        {
            for (auto v : values)
            {
                juce::uint32 bits;
                std::memcpy (&bits, &v, 4);
                le (bits, 4);
            }

            return *this;
        }

        // Every builder returns *this, so calls chain and the result is read from this member at
        // the end.
        juce::MemoryBlock data;
    };

    // The fields of a WAV format chunk. The defaults are 8 kHz mono 16-bit PCM (tag 1); tag 3 is
    // used for float.
    struct Format
    {
        juce::uint32 tag = 1, channels = 1, rate = 8000, bits = 16;
        juce::int64 blockAlign = -1;    // -1: what the channels and bits make
        // 0 means derive it as rate times block size.
        juce::uint32 bytesPerSecond = 0;
    };

    // Gives a 24-byte chunk: the id, a size of 16, then the six fields little-endian. With the
    // defaults, align = 1 * 16 / 8 = 2 and perSecond = 8000 * 2 = 16000.
    juce::MemoryBlock fmtChunk (Format f)
    {
        // An explicit blockAlign, even 0, wins over the computed one. Several refused cases rely
        // on this to state a size that does not fit the channels and bits.
        const auto align = f.blockAlign >= 0 ? static_cast<juce::uint32> (f.blockAlign) : f.channels * f.bits / 8;
        const auto perSecond = f.bytesPerSecond != 0 ? f.bytesPerSecond : f.rate * align;
        return Bytes().text ("fmt ").le (16, 4).le (f.tag, 2).le (f.channels, 2).le (f.rate, 4).le (perSecond, 4)
                      .le (align, 2).le (f.bits, 2).data;
    }

    /** A chunk whose header claims `declared` bytes and that holds the body given. */
    juce::MemoryBlock chunk (const char* id, juce::uint64 declared, const juce::MemoryBlock& body = {})
    {
        // The declared size is written as given, whatever the body holds, so a header can claim
        // more or fewer bytes than follow it. No pad byte is added after odd sizes.
        return Bytes().text (id).le (declared, 4).add (body).data;
    }

    juce::MemoryBlock riff (std::initializer_list<juce::MemoryBlock> chunks)
    {
        Bytes body;

        for (const auto& c : chunks)
            body.add (c);

        // The RIFF size counts "WAVE" plus every chunk, which is the file size minus 8. For
        // example, a 24-byte fmt chunk and a data chunk of 8 + 8 bytes give 44, in a 52-byte file.
        return Bytes().text ("RIFF").le (body.data.getSize() + 4, 4).text ("WAVE").add (body.data).data;
    }

    // Zero bytes, which read as silent PCM.
    juce::MemoryBlock silence (size_t bytes)    { return Bytes().zeros (bytes).data; }

    /** RF64: the real sizes in a ds64 chunk, -1 in the 32-bit fields. */
    juce::MemoryBlock rf64 (juce::uint64 dataSize, size_t dataHeld)
    {
        // The 32-bit RIFF and data sizes are 0xffffffff, so a reader must take the real ones from
        // the 28-byte ds64 body: RIFF size, data size, sample count (dataSize / 2, one 16-bit mono
        // frame per 2 bytes) and an empty table. With 1 << 62 bytes claimed and 300 held, 2^61
        // frames are claimed and 150 are held.
        return Bytes().text ("RF64").le (0xffffffff, 4).text ("WAVE")
                      .text ("ds64").le (28, 4).le (dataSize + 36 + 24 + 8, 8).le (dataSize, 8).le (dataSize / 2, 8).le (0, 4)
                      .add (fmtChunk ({})).add (chunk ("data", 0xffffffff, silence (dataHeld))).data;
    }

    /** An AIFF (or AIFF-C, with a compression type) of 8 kHz whose chunk sizes claim all the
        frames, of which it holds the bytes given. */
    juce::MemoryBlock aiff (juce::uint32 channels, juce::uint32 frames, juce::uint32 bits, size_t dataHeld,
                            const char* compression = nullptr)
    {
        // 8000 Hz as an 80-bit extended float: 2^12 times 8000 / 4096.
        Bytes comm;
        // Shifting 8000 left by 51 moves its top bit, bit 12, up to bit 63, where the extended
        // format keeps its explicit leading one.
        comm.be (channels, 2).be (frames, 4).be (bits, 2).be (16383 + 12, 2).be (8000ULL << (63 - 12), 8);

        // AIFF-C appends the four-character compression type and two zero bytes for an empty
        // compression name.
        if (compression != nullptr)
            comm.text (compression).be (0, 2);

        // Eight bytes for the offset and block-size fields plus every frame's bytes. For aiff (2,
        // 1000, 16, 800) that is 8 + 4000 = 4008, while the 800 bytes held make 200 stereo frames.
        const auto ssndClaimed = 8 + static_cast<juce::uint64> (frames) * channels * bits / 8;
        Bytes body;
        body.text (compression != nullptr ? "AIFC" : "AIFF")
            .text ("COMM").be (comm.data.getSize(), 4).add (comm.data)
            .text ("SSND").be (ssndClaimed, 4).be (0, 4).be (0, 4).zeros (dataHeld);

        // Takes the held bytes out and puts the claimed SSND body in, less the 8 bytes the body
        // already counts, so the FORM size is what a complete file would declare.
        const auto claimed = body.data.getSize() - dataHeld + ssndClaimed - 8;
        return Bytes().text ("FORM").be (claimed, 4).add (body.data).data;
    }

    juce::MemoryBlock floatWav (std::initializer_list<float> samples)
    {
        const auto data = Bytes().floats (samples).data;
        // Tag 3 at 32 bits with one channel, so the block size works out to 4 bytes and each float
        // is one frame.
        return riff ({ fmtChunk ({ 3, 1, 8000, 32 }), chunk ("data", data.getSize(), data) });
    }

    /** A mono FLAC stream of one verbatim frame: the samples as they are, at any depth from 4
        to 32 bits, which the framework's writer cannot make. STREAMINFO claims `claimed`
        frames (the real count by default); `extraInfo` adds a second STREAMINFO block. */
    juce::MemoryBlock flacVerbatim (int bits, const std::vector<int>& samples, juce::int64 claimed = -1, bool extraInfo = false)
    {
        // The frame size goes into a single byte below as count - 1, so the sample vector must
        // hold 1 to 256 samples.
        const auto count = static_cast<juce::uint64> (samples.size());
        const auto total = claimed >= 0 ? static_cast<juce::uint64> (claimed) : count;
        // STREAMINFO: min and max block size (both count), min and max frame size 0 (unknown),
        // then one 64-bit field of 20-bit rate, 3-bit channels - 1 (0, mono), 5-bit bits - 1 and
        // 36-bit total. The 16-byte MD5 is left zero.
        Bytes info;
        info.be (count, 2).be (count, 2).be (0, 3).be (0, 3)
            .be ((8000ULL << 44) | (static_cast<juce::uint64> (bits - 1) << 36) | total, 8).zeros (16);

        Bytes file;
        // Block header byte: 0x80 flags the last metadata block and type 0 is STREAMINFO, followed
        // by a 3-byte length of 34. With extraInfo, only the second copy carries the last flag.
        file.text ("fLaC").byte (extraInfo ? 0x00 : 0x80).be (34, 3).add (info.data);

        if (extraInfo)
            file.byte (0x80).be (34, 3).add (info.data);

        // The frame: fixed block size given after the header, everything else from STREAMINFO.
        Bytes frame;
        // Sync 0xfff8 with fixed blocking. 0x60 says the block size is an 8-bit value after the
        // header and the rate comes from STREAMINFO. 0x00 means mono with the depth from
        // STREAMINFO. Then frame number 0 and count - 1.
        frame.byte (0xff).byte (0xf8).byte (0x60).byte (0x00).byte (0x00).byte (count - 1);
        // CRC-8 with polynomial 0x07 and initial value 0, run over the header bytes written so
        // far.
        const auto crc8 = [] (const juce::MemoryBlock& b)
        {
            juce::uint32 crc = 0;

            for (size_t i = 0; i < b.getSize(); ++i)
            {
                crc ^= static_cast<const juce::uint8*> (b.getData())[i];

                for (int k = 0; k < 8; ++k)
                    crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
            }

            return crc;
        };
        frame.byte (crc8 (frame.data)).byte (0x02); // header CRC, then a verbatim subframe

        // Each sample is masked to its low `bits` bits (two's complement) and shifted in below the
        // earlier ones. Whole bytes leave as soon as 8 are held. At 12 bits the first sample gives
        // one byte with 4 bits held, and the second gives two more.
        juce::uint64 accumulator = 0;
        int held = 0;

        for (const auto sample : samples)
        {
            accumulator = (accumulator << bits) | (static_cast<juce::uint64> (static_cast<juce::uint32> (sample)) & ((1ULL << bits) - 1));
            held += bits;

            for (; held >= 8; held -= 8)
                frame.byte (accumulator >> (held - 8));
        }

        // Pads the last partial byte with zero bits so the frame ends on a byte boundary.
        if (held > 0)
            frame.byte (accumulator << (8 - held));

        // CRC-16 with polynomial 0x8005 and initial value 0, over the whole frame from the sync
        // code through the padding, appended big-endian.
        juce::uint32 crc16 = 0;

        for (size_t i = 0; i < frame.data.getSize(); ++i)
        {
            crc16 ^= static_cast<juce::uint32> (static_cast<const juce::uint8*> (frame.data.getData())[i]) << 8;

            for (int k = 0; k < 8; ++k)
                crc16 = (crc16 & 0x8000) != 0 ? ((crc16 << 1) ^ 0x8005) & 0xffff : (crc16 << 1) & 0xffff;
        }

        return file.add (frame.be (crc16, 2).data).data;
    }

    // Values step by 7 modulo 2^bits and are shifted down by half the range, so they spread over
    // the signed range of the depth. At 4 bits: -8, -1, 6, -3, …
    std::vector<int> ramp (int bits, int count)
    {
        std::vector<int> samples;

        for (int i = 0; i < count; ++i)
            samples.push_back (((i * 7) % (1 << bits)) - (1 << (bits - 1)));

        return samples;
    }

    // One damaged input and what the renderer must do with it.
    struct InputCase
    {
        const char* name;               // with the extension that picks the framework's reader
        // Called for every use, so each call builds fresh bytes.
        std::function<juce::MemoryBlock()> makeFile;
        // A substring that must appear in the renderer's output.
        const char* message;
        // In the table, 1 goes with refused files and 3 with files rendered short with a warning.
        int exitCode;
        juce::int64 framesWritten;      // -1: nothing may be written
    };

    // Lets googletest print a case by its file name instead of dumping the struct's bytes.
    void PrintTo (const InputCase& c, std::ostream* out)    { *out << c.name; }

    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    // Worked sizes for the truncated cases. A claim of 0xfffffff0 bytes is 2147483640 16-bit mono
    // frames, of which 200 bytes make 100. For cut_off.wav, 44 header bytes + 4000 data bytes -
    // 1402 leave 2598 data bytes, 649 whole stereo frames. JUNK sits at byte 12, right after
    // "WAVE", and LIST at byte 36, right after the fmt chunk. Patching the RIFF size to 28 ends
    // the file just after fmt.
    const InputCase inputCases[] {
        // Refused before the framework's reader divides by the rate or decodes what it cannot.
        { "rate_and_bits_that_divide_by_zero.wav",
          [] { return riff ({ fmtChunk ({ 1, 1, 0xffffffff, 100, 0, 0x80000000 }) }); },
          "has a sample rate of 4294967295 Hz", 1, -1 },
        { "bits_100.wav", [] { return riff ({ fmtChunk ({ 1, 1, 8000, 100, 0, 0x80000000 }) }); }, "has 100-bit PCM samples", 1, -1 },
        { "pcm_12.wav", [] { return riff ({ fmtChunk ({ 1, 1, 8000, 12, 2 }), chunk ("data", 8, silence (8)) }); }, "has 12-bit PCM samples", 1, -1 },
        { "pcm_20.wav", [] { return riff ({ fmtChunk ({ 1, 2, 8000, 20, 6 }), chunk ("data", 12, silence (12)) }); }, "has 20-bit PCM samples", 1, -1 },
        { "pcm_7.wav", [] { return riff ({ fmtChunk ({ 1, 1, 8000, 7, 1 }), chunk ("data", 8, silence (8)) }); }, "has 7-bit PCM samples", 1, -1 },
        { "float_16.wav", [] { return riff ({ fmtChunk ({ 3, 1, 8000, 16 }), chunk ("data", 8, silence (8)) }); }, "has 16-bit float samples", 1, -1 },
        { "float_64.wav", [] { return riff ({ fmtChunk ({ 3, 1, 8000, 64 }), chunk ("data", 8, silence (8)) }); }, "has 64-bit float samples", 1, -1 },
        { "adpcm.wav", [] { return riff ({ fmtChunk ({ 2, 1, 8000, 4, 1 }), chunk ("data", 8, silence (8)) }); }, "compressed or encoded audio (format 2)", 1, -1 },
        { "no_channels.wav", [] { return riff ({ fmtChunk ({ 1, 0, 8000, 16 }), chunk ("data", 8, silence (8)) }); }, "has no channels", 1, -1 },
        { "channels_65535.wav", [] { return riff ({ fmtChunk ({ 1, 65535, 8000, 8 }), chunk ("data", 0, {}) }); },
          "has 65535 channels: only mono and stereo", 1, -1 },
        { "block_align_wrong.wav", [] { return riff ({ fmtChunk ({ 1, 2, 8000, 16, 8 }), chunk ("data", 16, silence (16)) }); },
          "block size of 8 bytes does not fit 2 channels of 16 bits", 1, -1 },
        { "pcm_64.aiff", [] { return aiff (1, 4, 64, 32); }, "has 64-bit PCM samples", 1, -1 },
        { "fl64.aiff", [] { return aiff (1, 4, 64, 32, "fl64"); }, "stored as 'fl64'", 1, -1 },
        { "pcm_12.aiff", [] { return aiff (1, 4, 12, 8); }, "has 12-bit PCM samples", 1, -1 },

        // Damaged layouts that used to give an empty file and success.
        { "data_before_fmt.wav", [] { return riff ({ chunk ("data", 8, silence (8)), fmtChunk ({}) }); },
          "its audio data comes before its format", 1, -1 },
        { "junk_hides_audio.wav", [] { return riff ({ chunk ("JUNK", 0x7ffffff0, silence (4)), fmtChunk ({}), chunk ("data", 8, silence (8)) }); },
          "its 'JUNK' chunk at byte 12 claims more bytes than the file holds", 1, -1 },
        { "list_hides_audio.wav", [] { return riff ({ fmtChunk ({}), chunk ("LIST", 0xfffffff0, silence (4)), chunk ("data", 8, silence (8)) }); },
          "its 'LIST' chunk at byte 36 claims more bytes", 1, -1 },
        { "riff_size_hides_audio.wav",
          [] { auto b = riff ({ fmtChunk ({}), chunk ("data", 8, silence (8)) }); static_cast<juce::uint8*> (b.getData())[4] = 28; return b; },
          "no audio data ('data' chunk) was found", 1, -1 },
        { "two_data_chunks.wav", [] { return riff ({ fmtChunk ({}), chunk ("data", 4, silence (4)), chunk ("data", 4, silence (4)) }); },
          "two 'data' chunks", 1, -1 },
        { "comm_after_ssnd.aiff",
          [] { auto b = aiff (1, 4, 16, 8); const auto comm = Bytes().text ("COMM").be (18, 4).be (1, 2).be (0, 4).be (16, 2).be (16383 + 12, 2).be (8000ULL << 51, 8).data;
               // Appends a second complete COMM chunk after a whole AIFF file.
               Bytes out; out.add (b).add (comm); auto* p = static_cast<juce::uint8*> (out.data.getData()); const auto size = out.data.getSize() - 8;
               // Rewrites the FORM size big-endian as the new total minus 8, so the extra COMM
               // lies inside the form.
               p[4] = (juce::uint8) (size >> 24); p[5] = (juce::uint8) (size >> 16); p[6] = (juce::uint8) (size >> 8); p[7] = (juce::uint8) size; return out.data; },
          "two 'COMM' chunks", 1, -1 },
        { "two_stream_infos.flac", [] { return flacVerbatim (16, ramp (16, 16), -1, true); }, "two FLAC stream information blocks", 1, -1 },
        { "ssnd_before_comm.aiff",
          [] { return Bytes().text ("FORM").be (4 + 16, 4).text ("AIFF").text ("SSND").be (8, 4).zeros (8).data; },
          "its audio data comes before its format ('COMM' chunk)", 1, -1 },

        // Rates the plug-in does not work at: it would only pass the audio through.
        { "rate_4000.wav", [] { return riff ({ fmtChunk ({ 1, 1, 4000, 16 }), chunk ("data", 8, silence (8)) }); },
          "has a sample rate of 4000 Hz: Sorvane works at 8000 to 768000 Hz", 1, -1 },
        { "rate_1411200.wav", [] { return riff ({ fmtChunk ({ 1, 1, 1411200, 16 }), chunk ("data", 8, silence (8)) }); },
          "has a sample rate of 1411200 Hz: Sorvane works at 8000 to 768000 Hz", 1, -1 },

        // Samples no filter can take.
        { "nan.wav", [] { return floatWav ({ 0.1f, nan, 0.2f }); }, "not a finite number (NaN or infinity) in channel 1 at sample 1", 1, -1 },
        { "infinity.wav", [] { return floatWav ({ 0.1f, 0.2f, -infinity }); }, "not a finite number (NaN or infinity) in channel 1 at sample 2", 1, -1 },

        // Headers that claim more than the file holds: the frames held are rendered, and said so.
        { "data_claims_4_gb.wav", [] { return riff ({ fmtChunk ({}), chunk ("data", 0xfffffff0, silence (200)) }); },
          "shorter than its header says (2147483640 sample frames): rendered the 100 it holds", 3, 100 },
        { "data_claims_2_to_the_62.wav", [] { return rf64 (1ULL << 62, 300); },
          "shorter than its header says (2305843009213693952 sample frames): rendered the 150 it holds", 3, 150 },
        { "cut_off.wav", [] { auto b = riff ({ fmtChunk ({ 1, 2, 8000, 16 }), chunk ("data", 4000, silence (4000)) }); b.setSize (b.getSize() - 1402); return b; },
          "(1000 sample frames): rendered the 649 it holds", 3, 649 },
        { "cut_off.aiff", [] { return aiff (2, 1000, 16, 800); }, "(1000 sample frames): rendered the 200 it holds", 3, 200 },
        { "claims_4800000.flac", [] { return flacVerbatim (16, ramp (16, 16), 4800000); }, "(4800000 sample frames): rendered the 16 it holds", 3, 16 },
    };

    // Takes its folder helpers from RenderFolder and its InputCase from GetParam.
    class DamagedInput : public RenderFolder,
                         public testing::WithParamInterface<InputCase>
    {
    };
}

TEST_P (DamagedInput, IsRefusedOrCutToWhatItHoldsAndSaysSo)
{
    const auto& c = GetParam();
    // makeFile builds the same bytes on each call, so the size from the second call matches the
    // data of the first.
    ASSERT_TRUE (file (c.name).replaceWithData (c.makeFile().getData(), c.makeFile().getSize()));
    // Taken after the input is written, so it is the baseline. The folder must end up equal to it,
    // with out.wav added only when frames are expected.
    auto expectedListing = listing();

    const auto run = runRenderer ({ path (c.name), path ("out.wav") });

    EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    // A refusal starts with the program prefix and the quoted path. A warning has "warning: "
    // between them, and a negative framesWritten selects the refusal form.
    EXPECT_TRUE (run.output.contains ("sorvane-render: " + juce::String (c.framesWritten < 0 ? "" : "warning: ") + "'" + path (c.name) + "'"))
        << run.output;
    EXPECT_TRUE (run.output.contains (c.message)) << run.output;

    if (c.framesWritten >= 0)
    {
        expectedListing.add ("out.wav");
        // Sorted again, case-sensitively, after adding the output so its order can match a sorted
        // listing.
        expectedListing.sort (false);
        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_TRUE (rendered.has_value());
        // Exactly the frames the file holds: nothing padded to the claimed length.
        EXPECT_EQ (rendered->samples.getNumSamples(), c.framesWritten);
    }

    // Nothing else, and no temporary file left over.
    EXPECT_EQ (listing(), expectedListing);
}

// Replaces '.' with '_' because googletest accepts only letters, digits and underscores in
// parameter names.
INSTANTIATE_TEST_SUITE_P (Render, DamagedInput, testing::ValuesIn (inputCases),
                          [] (const auto& testInfo) { return juce::String (testInfo.param.name).replaceCharacter ('.', '_').toStdString(); });

//==============================================================================
using RenderFlacInput = RenderFolder;

TEST_F (RenderFlacInput, ThatClaimsMoreThanItHoldsRendersWhatDecodes)
{
    // A small FLAC from the framework's writer; its stream header is then made to claim
    // 2^36 - 1 samples, or the file is cut off part of the way.
    constexpr int frames = 20000;
    const auto source = file ("source.flac");
    // 20000 frames of mono 16-bit at 8 kHz from the framework's writer, decoded back below as the
    // reference audio.
    writeAudio (source, makeSignal (1, 8000.0, frames), 8000.0, 16);
    const auto decoded = readAudio (source);
    ASSERT_TRUE (decoded.has_value());
    ASSERT_EQ (decoded->samples.getNumSamples(), frames);

    juce::MemoryBlock valid;
    ASSERT_TRUE (source.loadFileAsData (valid));
    // STREAMINFO starts at byte 8, after "fLaC" and its 4-byte block header. Its 36-bit total is
    // the low nibble of byte 21 plus bytes 22 to 25, so the file must be longer than 26 bytes.
    ASSERT_EQ (valid.getSize() > 26 && std::memcmp (valid.getData(), "fLaC", 4) == 0, true);

    struct Case { const char* name; std::function<void (juce::MemoryBlock&)> damage; const char* message; };
    const Case cases[] {
        { "count_2_to_the_36.flac",
          [] (juce::MemoryBlock& b) { auto* p = static_cast<juce::uint8*> (b.getData()); p[21] |= 0x0f; std::memset (p + 22, 0xff, 4); },
          "(68719476735 sample frames): rendered the 20000 it holds" },
        { "cut_off.flac", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() * 6 / 10); }, "(20000 sample frames): rendered the " },
    };

    for (const auto& c : cases)
    {
        // Each case damages its own copy of the intact bytes.
        auto bytes = valid;
        c.damage (bytes);
        const auto input = file (c.name);
        const auto output = file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto run = runRenderer ({ "--mix", "0", input.getFullPathName(), output.getFullPathName() });
        EXPECT_EQ (run.exitCode, 3) << c.name << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.name << ": " << run.output;

        // The real audio up to where it ends, with no silence made up after it: at Mix 0 the
        // output is the input (the trim is 0 dB with every Clean at 0).
        const auto rendered = readAudio (output);
        ASSERT_TRUE (rendered.has_value()) << c.name;
        const auto length = rendered->samples.getNumSamples();
        EXPECT_GT (length, 0) << c.name;
        EXPECT_LE (length, frames) << c.name;
        // The number the message gives must be the length actually written.
        EXPECT_TRUE (run.output.contains ("rendered the " + juce::String (length) + " it holds")) << run.output;

        juce::AudioBuffer<float> prefix (1, length);
        // The first `length` frames of the intact decode, which the short render must reproduce to
        // within 1e-6 with no difference found.
        prefix.copyFrom (0, 0, decoded->samples, 0, 0, length);
        EXPECT_EQ (firstDifference (rendered->samples, prefix, 1.0e-6f), -1) << c.name;
    }
}

//==============================================================================
// The header that is checked is the layout that is read: chunks past the RIFF or FORM end, or
// bytes before a FLAC stream, never change what renders.
TEST_F (RenderFlacInput, WhatIsCheckedIsWhatRenders)
{
    std::vector<juce::int16> values;

    for (int i = 0; i < 64; ++i)
        values.push_back (static_cast<juce::int16> (i * 997 - 30000));

    Bytes pcm;

    for (auto v : values)
        pcm.le (static_cast<juce::uint16> (v), 2);

    juce::AudioBuffer<float> expected (1, (int) values.size());

    for (int i = 0; i < (int) values.size(); ++i)
        expected.setSample (0, i, (float) values[(size_t) i] / 32768.0f);

    // The RIFF size ends four bytes into a chunk that follows: a second format of float
    // samples, or a second data chunk. Neither belongs to the file.
    const auto withTrailing = [&] (const juce::MemoryBlock& trailing)
    {
        // The normal file is built first, so riffEnd marks where the real RIFF content stops.
        auto b = riff ({ fmtChunk ({}), chunk ("data", pcm.data.getSize(), pcm.data) });
        const auto riffEnd = b.getSize();
        b.append (trailing.getData(), trailing.getSize());
        // The original RIFF size plus 4, so the declared end covers only the trailing chunk's
        // four-byte id.
        const auto size = static_cast<juce::uint32> (riffEnd - 8 + 4);
        std::memcpy (static_cast<char*> (b.getData()) + 4, &size, 4);
        return b;
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "second_float_format.wav", withTrailing (fmtChunk ({ 3, 1, 8000, 32 })) },
        { "second_data.wav", withTrailing (chunk ("data", 8, silence (8))) },
    };

    for (const auto& [name, bytes] : cases)
    {
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));
        const auto run = runRenderer ({ "--mix", "0", path (name), path ("out.wav") });
        // Success, plus the exact 16-bit values below, shows that neither the float format nor the
        // extra data chunk was used.
        EXPECT_EQ (run.exitCode, 0) << name << ": " << run.output;

        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_TRUE (rendered.has_value()) << name;
        EXPECT_EQ (rendered->sampleRate, 8000.0) << name;
        EXPECT_EQ (firstDifference (rendered->samples, expected, 1.0e-6f), -1) << name;
    }

    // A byte before "fLaC" is no FLAC file at all.
    auto stray = Bytes().byte (0).add (flacVerbatim (16, ramp (16, 16), 4800000)).data;
    // The same FLAC that renders elsewhere, behind one zero byte, is refused as an unknown type
    // and no output is written.
    ASSERT_TRUE (file ("stray.flac").replaceWithData (stray.getData(), stray.getSize()));
    const auto run = runRenderer ({ path ("stray.flac"), path ("out2.wav") });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("not a WAV, RF64, AIFF or FLAC file")) << run.output;
    EXPECT_FALSE (file ("out2.wav").exists());
}

TEST_F (RenderFlacInput, AnId3TagBeforeTheStreamIsSkipped)
{
    // Taggers put an ID3v2 tag (here version 4, 20 bytes of padding) in front of "fLaC".
    const auto flac = flacVerbatim (16, ramp (16, 16));
    // ID3v2 header: "ID3", version 4, revision 0, flags 0, then a 4-byte size. Since 20 is under
    // 128, its synchsafe form equals the plain big-endian value.
    const auto tagged = Bytes().text ("ID3").byte (4).byte (0).byte (0).be (20, 4).zeros (20).add (flac).data;
    ASSERT_TRUE (file ("plain.flac").replaceWithData (flac.getData(), flac.getSize()));
    ASSERT_TRUE (file ("tagged.flac").replaceWithData (tagged.getData(), tagged.getSize()));

    const auto plain = runRenderer ({ "--mix", "0", path ("plain.flac"), path ("plain.wav") });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    const auto run = runRenderer ({ "--mix", "0", path ("tagged.flac"), path ("tagged.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("warning")) << run.output;
    // Byte-identical output to the untagged file, so the tag changed nothing that renders.
    EXPECT_TRUE (file ("tagged.wav").hasIdenticalContentTo (file ("plain.wav")));
}

// FLAC of depths WAV has no sample size for is written at the next depth that holds it.
TEST_F (RenderFlacInput, KeptBitDepthOfOddFlacDepthsIsTheNextWavDepth)
{
    // 4, 12 and 20 bits have no WAV size and move up to 8, 16 and 24. 16 bits stays 16 as a
    // control.
    for (const auto& [bits, wavBits] : { std::pair { 4, 8 }, std::pair { 12, 16 }, std::pair { 20, 24 }, std::pair { 16, 16 } })
    {
        const auto samples = ramp (bits, 32);
        const auto bytes = flacVerbatim (bits, samples);
        const auto name = "depth_" + juce::String (bits) + ".flac";
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));

        const auto run = runRenderer ({ "--mix", "0", "--keep-bit-depth", path (name), path ("out.wav") });
        EXPECT_EQ (run.exitCode, 0) << bits << " bits: " << run.output;

        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_TRUE (rendered.has_value()) << bits;
        EXPECT_EQ (rendered->bitsPerSample, wavBits);
        ASSERT_EQ (rendered->samples.getNumSamples(), (int) samples.size());

        // Within one step of the written depth, as every kept depth is.
        const auto step = 1.0f / (float) (1 << (wavBits - 1));

        // A FLAC sample reads as sample / 2^(bits - 1). At 4 bits, -8 is -1.0, and the written
        // 8-bit value must be within 1/128 of it.
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_NEAR (rendered->samples.getSample (0, (int) i), (float) samples[i] / (float) (1 << (bits - 1)), step) << bits << " bits, sample " << i;
    }
}

using RenderWavInput = RenderFolder;

TEST_F (RenderWavInput, KeptBitDepthOf32BitIntegersIsIntegerAndReadsBackTheSame)
{
    // The extremes of 32-bit integers and values beyond 16 bits. Writing the low four bytes stores
    // negatives in two's complement.
    const std::vector<juce::int64> samples { -2147483648LL, -1000000000, -65536, -1, 0, 1, 65536, 123456789, 2147483647 };
    Bytes data;

    for (const auto sample : samples)
        data.le (static_cast<juce::uint64> (sample), 4);

    const auto input = riff ({ fmtChunk ({ 1, 1, 8000, 32 }), chunk ("data", data.data.getSize(), data.data) });
    ASSERT_TRUE (file ("int32.wav").replaceWithData (input.getData(), input.getSize()));

    // Once from the crafted file, then again from the renderer's own output.
    for (const auto& [from, to] : { std::pair { "int32.wav", "out.wav" }, std::pair { "out.wav", "again.wav" } })
    {
        // The second pass reads the renderer's own output, so that output must also read back as
        // 32-bit integer PCM.
        const auto run = runRenderer ({ "--mix", "0", "--keep-bit-depth", path (from), path (to) });
        ASSERT_EQ (run.exitCode, 0) << from << ": " << run.output;

        const auto rendered = readAudio (file (to));
        ASSERT_TRUE (rendered.has_value()) << to;
        EXPECT_EQ (rendered->bitsPerSample, 32) << to;
        EXPECT_FALSE (rendered->floatingPoint) << to;
        EXPECT_EQ (rendered->sampleRate, 8000.0) << to;
        // -2147483648 maps to exactly -1.0. Each value must land within 2^-23 of value / 2^31.
        ASSERT_EQ (rendered->samples.getNumSamples(), (int) samples.size()) << to;

        // The processor runs in float: within its 24 bits of precision.
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_NEAR (rendered->samples.getSample (0, (int) i), (double) samples[i] / 2147483648.0, 1.0 / (1 << 23)) << to << ", sample " << i;
    }
}

TEST_F (RenderWavInput, StreamedSizesMeanToTheEndOfTheFile)
{
    // A WAV file written to a pipe cannot have its sizes filled in afterwards: writers leave 0
    // or 0xFFFFFFFF there. The audio then goes on to the end of the file, and no warning says
    // the file is shorter than its header.
    const auto audio = Bytes().zeros (198).le (0x1234, 2).data;
    // "WAVE" (4) + fmt chunk (24) + data header (8) + 200 audio bytes = 236. The audio is 198 zero
    // bytes and then 0x1234, so only the last of its 100 frames is non-zero, showing the audio was
    // read to the end of the file.
    const juce::uint32 realRiffSize = 4 + 24 + 8 + 200;

    for (const auto& [name, riffSize, dataSize] : { std::tuple { "both_ffffffff.wav", 0xffffffffu, 0xffffffffu },
                                                    std::tuple { "both_zero.wav", 0u, 0u },
                                                    std::tuple { "riff_zero.wav", 0u, 200u },
                                                    std::tuple { "data_ffffffff.wav", realRiffSize, 0xffffffffu } })
    {
        // Built directly rather than with riff () so the RIFF size can be set to each streamed
        // value.
        const auto bytes = Bytes().text ("RIFF").le (riffSize, 4).text ("WAVE").add (fmtChunk ({})).add (chunk ("data", dataSize, audio)).data;
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));

        const auto run = runRenderer ({ "--mix", "0", path (name), path ("out.wav") });
        EXPECT_EQ (run.exitCode, 0) << name << ": " << run.output;
        EXPECT_FALSE (run.output.contains ("warning")) << name << ": " << run.output;

        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_TRUE (rendered.has_value()) << name;
        ASSERT_EQ (rendered->samples.getNumSamples(), 100) << name;
        // The last frame holds 0x1234 / 32768, to within one 16-bit step.
        EXPECT_NEAR (rendered->samples.getSample (0, 99), 0x1234 / 32768.0, 1.0 / 32768.0) << name;
    }

    // Elsewhere a data size of 0 is an empty chunk, and what follows it is no audio.
    const auto empty = riff ({ fmtChunk ({}), chunk ("data", 0), chunk ("LIST", 200, audio) });
    // Here the RIFF size is real, as riff () computes it, so a data size of 0 means an empty
    // chunk. The renderer succeeds and writes no frames, and the LIST bytes are not taken as
    // audio.
    ASSERT_TRUE (file ("empty.wav").replaceWithData (empty.getData(), empty.getSize()));
    const auto run = runRenderer ({ path ("empty.wav"), path ("out.wav") });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->samples.getNumSamples(), 0);
}
