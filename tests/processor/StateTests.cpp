/*
 * Checks saving and restoring of the processor's state blob: the exact bytes a new processor
 * writes, round trips, many malformed or hostile blobs that must leave everything as it was, the
 * size and depth limits, and the rules for partial, repeated, out-of-range and unknown content.
 * Blobs come either from makeBlob over XML text or byte by byte from rawBlob, laid out as a
 * four-byte magic value, a four-byte text length, the text, and a closing zero byte. Most cases
 * start from processorWithValues and compare both the values and the bytes saved afterwards.
 * Restores of hostile data run on a thread with a 512 kB stack, so recursion too deep for a host's
 * worker thread crashes here.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

using namespace TestHelpers;

namespace
{
    // The saved text begins with exactly this declaration, trailing space included, which is why
    // expected strings are built as header plus the XML.
    const juce::String header { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " };

    /** A saved-state blob around text given as raw bytes, which may be anything but UTF-8. */
    juce::MemoryBlock rawBlob (std::string_view text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // The magic value, then the text's byte count without the trailing zero. For "abc" the
        // blob is 12 bytes with 3 in the length field. The text goes in unchanged, so it may hold
        // bytes that are not valid UTF-8.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        // Flushing before returning makes the block hold exactly the bytes written.
        out.flush();
        return block;
    }

    juce::String xmlOf (const juce::MemoryBlock& blob)
    {
        // Skips the 8-byte header and drops the final zero: a blob of n bytes holds n - 9 bytes of
        // text.
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    std::array<float, 4> values (KTSorvaneAudioProcessor& p)
    {
        // The order lowClean, midClean, highClean, mix is the index order that getStoredAmount is
        // compared against.
        return { value (p, lowCleanID), value (p, midCleanID), value (p, highCleanID), value (p, mixID) };
    }

    void restore (KTSorvaneAudioProcessor& p, const juce::MemoryBlock& blob)
    {
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    void restoreXml (KTSorvaneAudioProcessor& p, const juce::String& xml)
    {
        restore (p, makeBlob (xml));
    }

    /** The blob with its text cut short by a zero byte after the given number of characters. */
    juce::MemoryBlock withZeroAfter (juce::MemoryBlock blob, size_t characters)
    {
        // Byte 8 is the first text byte, so a count of 12 puts a zero at text index 12 while the
        // length field still counts the whole text. The blob is taken by value, so the caller's
        // copy is untouched.
        static_cast<char*> (blob.getData())[8 + characters] = 0;
        return blob;
    }

    /** The three settings besides Low Clean, which the state-building helpers below include so
        that a restore adds nothing and the state saves again at the same size. */
    const juce::String otherSettings = "<PARAM id=\"midClean\" value=\"20\"/><PARAM id=\"highClean\" value=\"30\"/>"
                                       "<PARAM id=\"mix\" value=\"40\"/>";

    /** A state whose Low Clean element holds a chain of elements, each inside the one before:
        5 + depth elements in all. */
    juce::String nestedState (int depth)
    {
        // For depth 3 the chain is "<n><n><n></n></n></n>". Seven bytes per level covers one
        // opening and one closing tag. With the root and the four PARAM elements, the total is 5 +
        // depth.
        std::string chain;
        chain.reserve ((size_t) depth * 7);

        for (int i = 0; i < depth; ++i)
            chain += "<n>";

        for (int i = 0; i < depth; ++i)
            chain += "</n>";

        return "<PARAMETERS>" + otherSettings + "<PARAM id=\"lowClean\" value=\"55\">" + juce::String (chain) + "</PARAM></PARAMETERS>";
    }

    /** A state of exactly the given number of bytes of text, padded with an attribute. */
    juce::String stateOfSize (int bytes)
    {
        const juce::String start = header + "<PARAMETERS pad=\"";
        const juce::String end = "\">" + otherSettings + "<PARAM id=\"lowClean\" value=\"55\"/></PARAMETERS>";
        // The header is part of the start, so the size covers the whole text. Every character is
        // ASCII, so length() equals bytes. If start and end came to 200 characters, a request for
        // 1000 would add 800 x's.
        return start + juce::String::repeatedString ("x", bytes - start.length() - end.length()) + end;
    }

    /** Runs the function on a thread with a stack as small as a host's worker thread may have. */
    void onSmallStack (std::function<void()> function)
    {
        struct Worker : juce::Thread
        {
            // The second argument of juce::Thread is the stack size, here 512 × 1024 bytes.
            explicit Worker (std::function<void()> f) : juce::Thread ("state worker", 512 * 1024), work (std::move (f)) {}
            void run() override { work(); }
            std::function<void()> work;
        };

        Worker worker (std::move (function));
        ASSERT_TRUE (worker.startThread());
        // Waits up to 60 s. A stack overflow in the work ends the whole test binary rather than
        // failing only this check.
        ASSERT_TRUE (worker.waitForThreadToExit (60000));
    }

    std::unique_ptr<KTSorvaneAudioProcessor> processorWithValues()
    {
        // Four distinct values, 10, 20, 30 and 40, none of them a default. A restore that touched
        // any parameter shows up in the values.
        auto p = makeProcessor();
        setValue (*p, lowCleanID, 10.0f);
        setValue (*p, midCleanID, 20.0f);
        setValue (*p, highCleanID, 30.0f);
        setValue (*p, mixID, 40.0f);
        return p;
    }
}

TEST (State, NewProcessorBlobByteForByte)
{
    auto p = makeProcessor();
    const auto blob = saveState (*p);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    // At least the 8-byte header plus the closing zero.
    ASSERT_GT (blob.getSize(), 9u);
    // The magic value is checked byte by byte, so its byte order in the blob is fixed, not just
    // its value.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length field counts the text without the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // A new processor writes its parameters sorted by id, each value with one decimal.
    const juce::String expected = header
        + "<PARAMETERS>"
          "<PARAM id=\"highClean\" value=\"0.0\"/>"
          "<PARAM id=\"lowClean\" value=\"0.0\"/>"
          "<PARAM id=\"midClean\" value=\"0.0\"/>"
          "<PARAM id=\"mix\" value=\"100.0\"/>"
          "</PARAMETERS>";

    EXPECT_EQ (xmlOf (blob), expected);
    // Blob size = header bytes + UTF-8 text + closing zero.
    EXPECT_EQ (blob.getSize(), (size_t) expected.getNumBytesAsUTF8() + 9);
}

TEST (State, RoundTripGivesTheSameValuesAndBytes)
{
    auto source = processorWithValues();
    // A value with two decimals, which must come back exactly through the text of the state.
    setValue (*source, lowCleanID, 12.34f);
    const auto blob = saveState (*source);

    auto target = makeProcessor();
    restore (*target, blob);

    EXPECT_EQ (values (*target), values (*source));
    // Restoring and saving again gives identical bytes, including the order of the children.
    EXPECT_EQ (saveState (*target), blob);

    // The stored amounts follow a restore as well, indexed like values().
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (target->getStoredAmount (i), values (*source)[(size_t) i]);
}

TEST (State, BadDataChangesNothing)
{
    // A good blob that the header-level corruptions below are copied from.
    auto good = makeBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/></PARAMETERS>");

    auto wrongMagic = good;
    // Only the first byte changes, so the magic value no longer matches.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    auto zeroLength = good;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    auto negativeLength = good;
    // All four length bytes are 0xff, which is -1 as a signed int.
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);

    // Each case must leave values and bytes unchanged. nestedState(maxStateElements - 4) has 5 +
    // maxStateElements - 4, one element over the limit. stateOfSize(maxStateTextBytes + 1) is one
    // byte over the text limit.
    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "empty",               juce::MemoryBlock() },
        { "eight bytes",         juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic",         wrongMagic },
        { "zero length",         zeroLength },
        { "negative length",     negativeLength },
        { "empty text",          makeBlob ("") },
        { "not XML",             makeBlob ("lowClean=55") },
        { "unclosed XML",        makeBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/>") },
        { "other root",          makeBlob ("<PARAMS><PARAM id=\"lowClean\" value=\"55\"/></PARAMS>") },
        { "text ends at a zero", withZeroAfter (makeBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/></PARAMETERS>"), 12) },
        { "random bytes",        juce::MemoryBlock ("\x56\x43\x32\x21\x10\x00\x00\x00\xff\xfe\xfd\xf0", 12) },
        { "instruction inside",  makeBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/><?x?>text</PARAMETERS>") },
        { "broken UTF-8",        juce::MemoryBlock ("\x56\x43\x32\x21\x40\x00\x00\x00<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/>\xce</PARAMETERS>\xce", 68) },
        { "lead bytes only",     rawBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/></\xce\xce\xce\xce\xce\xcePARAMETERS>") },
        { "overlong slash",      rawBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/>\xc0\xaf</PARAMETERS>") },
        { "surrogate",           rawBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/>\xed\xa0\x80</PARAMETERS>") },
        // The reader recurses once per level: deep nesting overflows the stack of a host's thread.
        { "nested 26,000 deep",  makeBlob (nestedState (26000)) },
        { "one element too many", makeBlob (nestedState (KTSorvaneAudioProcessor::maxStateElements - 4)) },
        { "larger than a state", makeBlob (stateOfSize (KTSorvaneAudioProcessor::maxStateTextBytes + 1)) },
        { "a document type",     makeBlob ("<!DOCTYPE PARAMETERS [<!ENTITY e \"55\">]>"
                                           "<PARAMETERS><PARAM id=\"lowClean\" value=\"&e;\"/></PARAMETERS>") },
        // Not well-formed XML; the framework's reader keeps both, and a parameter lost its value
        // in the next session.
        { "an attribute twice",  makeBlob ("<PARAMETERS><M id=\"highClean\"id=\"mix\" value=\"400.\"/></PARAMETERS>") },
        { "a parameter's id twice", makeBlob ("<PARAMETERS><PARAM id=\"highClean\" id=\"mix\" value=\"70\"/></PARAMETERS>") },
        { "deeper down",         makeBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"><X a=\"1\" a=\"2\"/></PARAM></PARAMETERS>") },
    };

    for (const auto& [name, blob] : cases)
    {
        // A fresh processor per case, so one case's damage cannot hide another's.
        auto p = processorWithValues();
        const auto before = saveState (*p);

        // The restore runs on the small stack, where recursion too deep for a host thread would
        // crash.
        onSmallStack ([&] { restore (*p, blob); });

        // Bytes as well as values, because a restore can change kept content without changing any
        // parameter.
        EXPECT_EQ (saveState (*p), before) << name;
        EXPECT_EQ (values (*p), (std::array<float, 4> { 10.0f, 20.0f, 30.0f, 40.0f })) << name;
    }

    // And a null pointer with a size.
    auto p = processorWithValues();
    // A null pointer with a nonzero size must also be refused without a read.
    p->setStateInformation (nullptr, 100);
    EXPECT_EQ (values (*p), (std::array<float, 4> { 10.0f, 20.0f, 30.0f, 40.0f }));
}

TEST (State, StatesUpToTheLimitsAreRestoredOnASmallStack)
{
    auto junkAfterText = makeBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"55\"/></PARAMETERS>");
    // The second argument keeps the old bytes and zeroes the megabyte added after them.
    junkAfterText.setSize (junkAfterText.getSize() + (1 << 20), true);
    // Every length byte is 0x7f, a positive length far larger than the text. Reading must still
    // stop at the text's end and find lowClean.
    std::memset (static_cast<char*> (junkAfterText.getData()) + 4, 0x7f, 4); // the length covers the junk

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "as deep as allowed",        makeBlob (nestedState (KTSorvaneAudioProcessor::maxStateElements - 5)) },
        { "as large as allowed",       makeBlob (stateOfSize (KTSorvaneAudioProcessor::maxStateTextBytes)) },
        { "a megabyte after the text", junkAfterText },
    };

    for (const auto& [name, blob] : cases)
    {
        auto p = processorWithValues();
        juce::MemoryBlock saved;
        // Restore and save run in one job, so both happen on the small stack.
        onSmallStack ([&] { restore (*p, blob); p->getStateInformation (saved); });

        EXPECT_FLOAT_EQ (value (*p, lowCleanID), 55.0f) << name;

        // What was restored saves and restores again the same.
        auto q = makeProcessor();
        // The re-saved state goes into a fresh processor, which must save the same bytes.
        onSmallStack ([&] { restore (*q, saved); });
        EXPECT_EQ (saveState (*q), saved) << name;
    }
}

TEST (State, LowerCaseRootIsAccepted)
{
    auto p = makeProcessor();
    // Only the root's case differs; the child still uses PARAM.
    restoreXml (*p, "<parameters><PARAM id=\"midClean\" value=\"25\"/></parameters>");
    EXPECT_FLOAT_EQ (value (*p, midCleanID), 25.0f);
}

TEST (State, LengthBeyondTheDataUsesWhatIsThere)
{
    auto blob = makeBlob ("<PARAMETERS><PARAM id=\"lowClean\" value=\"66\"/></PARAMETERS>");
    std::memset (static_cast<char*> (blob.getData()) + 4, 0, 4);
    // Byte 6 is the third byte of the length field, so the length becomes 0x10 × 65536 =
    // 1,048,576, far beyond the blob's real size.
    static_cast<juce::uint8*> (blob.getData())[6] = 0x10; // about a megabyte

    auto p = makeProcessor();
    restore (*p, blob);
    EXPECT_FLOAT_EQ (value (*p, lowCleanID), 66.0f);
}

TEST (State, MissingChildKeepsItsValueAndIsAppended)
{
    auto p = processorWithValues();
    restoreXml (*p, "<PARAMETERS>"
                    "<PARAM id=\"lowClean\" value=\"1\"/>"
                    "<PARAM id=\"midClean\" value=\"2\"/>"
                    "<PARAM id=\"highClean\" value=\"3\"/>"
                    "</PARAMETERS>");

    EXPECT_EQ (values (*p), (std::array<float, 4> { 1.0f, 2.0f, 3.0f, 40.0f }));
    // The stored amount for mix, index 3, keeps 40 along with the parameter.
    EXPECT_EQ (p->getStoredAmount (3), 40.0f);

    // The restored children keep their order and their own value text ("1", not "1.0"). The
    // missing mix is appended last, written with one decimal like a new processor's values.
    EXPECT_EQ (xmlOf (saveState (*p)), header
        + "<PARAMETERS>"
          "<PARAM id=\"lowClean\" value=\"1\"/>"
          "<PARAM id=\"midClean\" value=\"2\"/>"
          "<PARAM id=\"highClean\" value=\"3\"/>"
          "<PARAM id=\"mix\" value=\"40.0\"/>"
          "</PARAMETERS>");
}

TEST (State, PartialDataRules)
{
    struct Case { const char* name; const char* xml; std::array<float, 4> expected; };
    // Worked results: 250 clamps to 100 and -7 to 0; 12.345 snaps to 12.35; "nan" reads as 0,
    // "inf" and 1e300 clamp to 100, and "-inf" to 0.
    const Case cases[] {
        { "no value keeps the value",
          "<PARAMETERS><PARAM id=\"lowClean\"/><PARAM id=\"midClean\"/><PARAM id=\"highClean\"/><PARAM id=\"mix\"/></PARAMETERS>",
          { 10.0f, 20.0f, 30.0f, 40.0f } },
        { "no value after a value keeps the earlier one",
          "<PARAMETERS><PARAM id=\"mix\" value=\"75\"/><PARAM id=\"mix\"/></PARAMETERS>",
          { 10.0f, 20.0f, 30.0f, 75.0f } },
        { "the later of two wins",
          "<PARAMETERS><PARAM id=\"midClean\" value=\"5\"/><PARAM id=\"midClean\" value=\"6\"/></PARAMETERS>",
          { 10.0f, 6.0f, 30.0f, 40.0f } },
        { "beyond the range is clamped",
          "<PARAMETERS><PARAM id=\"highClean\" value=\"250\"/><PARAM id=\"mix\" value=\"-7\"/></PARAMETERS>",
          { 10.0f, 20.0f, 100.0f, 0.0f } },
        { "off the grid is snapped",
          "<PARAMETERS><PARAM id=\"lowClean\" value=\"12.345\"/></PARAMETERS>",
          { 12.35f, 20.0f, 30.0f, 40.0f } },
        { "text that is no number reads as 0",
          "<PARAMETERS><PARAM id=\"lowClean\" value=\"loud\"/></PARAMETERS>",
          { 0.0f, 20.0f, 30.0f, 40.0f } },
        { "nan reads as 0, infinities clamp",
          "<PARAMETERS><PARAM id=\"lowClean\" value=\"nan\"/><PARAM id=\"midClean\" value=\"inf\"/>"
          "<PARAM id=\"highClean\" value=\"-inf\"/><PARAM id=\"mix\" value=\"1e300\"/></PARAMETERS>",
          { 0.0f, 100.0f, 0.0f, 100.0f } },
        { "other elements and attributes are harmless",
          "<PARAMETERS extra=\"1\"><PARAM id=\"mix\" value=\"75\" colour=\"red\">text</PARAM><OTHER/></PARAMETERS>",
          { 10.0f, 20.0f, 30.0f, 75.0f } },
    };

    for (const auto& c : cases)
    {
        auto p = processorWithValues();
        restoreXml (*p, c.xml);
        const auto v = values (*p);

        for (size_t i = 0; i < 4; ++i)
        {
            // Checked on its own so a NaN reports as such.
            EXPECT_TRUE (std::isfinite (v[i])) << c.name;
            // The 1e-4 tolerance covers a snapped value such as 12.35, which float cannot hold
            // exactly.
            EXPECT_NEAR (v[i], c.expected[i], 1.0e-4f) << c.name << " parameter " << i;
            EXPECT_EQ (p->getStoredAmount ((int) i), v[i]) << c.name;
        }
    }
}

TEST (State, UnknownChildSurvivesTheNextSave)
{
    auto p = makeProcessor();
    // The unknown id keeps its extra unit attribute, and the next save must write it out exactly.
    restoreXml (*p, "<PARAMETERS><PARAM id=\"future\" value=\"3\" unit=\"dB\"/><PARAM id=\"mix\" value=\"50\"/></PARAMETERS>");
    const auto xml = xmlOf (saveState (*p));

    EXPECT_TRUE (xml.contains ("<PARAM id=\"future\" value=\"3\" unit=\"dB\"/>")) << xml;
    EXPECT_FLOAT_EQ (value (*p, mixID), 50.0f);

    // And it is still there after a round trip through another instance.
    auto q = makeProcessor();
    restore (*q, saveState (*p));
    // Restoring into another instance and saving again reproduces the same bytes, unknown child
    // included.
    EXPECT_EQ (saveState (*q), saveState (*p));
}

// Whatever state is accepted saves as a state that loads again with the same settings, even when
// content this version does not know would be written out larger than a state may be, or with
// more elements once the missing parameters are added.
TEST (State, EveryAcceptedStateSavesAStateThatLoads)
{
    const auto padded = [] (const char* character, int count)
    {
        // Builds an attribute of count copies of the character on the root, followed by all four
        // parameters.
        juce::String pad;

        for (int i = 0; i < count; ++i)
            pad << character;

        return "<PARAMETERS note=\"" + pad + "\"><PARAM id=\"lowClean\" value=\"55\"/>" + otherSettings + "</PARAMETERS>";
    };

    // The root, one mix and maxStateElements - 2 OTHER elements come to exactly maxStateElements.
    // The three missing parameters would be added on top of that when saving.
    juce::String manyElements = "<PARAMETERS><PARAM id=\"mix\" value=\"40\"/>";

    for (int i = 0; i < KTSorvaneAudioProcessor::maxStateElements - 2; ++i)
        manyElements << "<OTHER/>";

    const std::pair<const char*, juce::String> cases[] {
        { "20,000 tabs in an attribute",        padded ("\t", 20000) },
        { "20,000 '>' in an attribute",      padded (">", 20000) },
        { "elements up to the limit, parameters missing", manyElements + "</PARAMETERS>" },
        { "unknown content that fits",          padded (" ", 100) },
        { "another element with a parameter's id", "<PARAMETERS><M id=\"highClean\" value=\"70\"/></PARAMETERS>" },
    };

    for (const auto& [name, xml] : cases)
    {
        auto p = makeProcessor();
        const auto blob = makeBlob (xml);
        // The case must first be accepted by readStateXml; otherwise it would prove nothing about
        // saving.
        ASSERT_NE (KTSorvaneAudioProcessor::readStateXml (blob.getData(), (int) blob.getSize()), nullptr) << name;
        restore (*p, blob);

        const auto saved = saveState (*p);
        // What is saved must pass the same reader, limits included.
        EXPECT_NE (KTSorvaneAudioProcessor::readStateXml (saved.getData(), (int) saved.getSize()), nullptr) << name;

        auto q = makeProcessor();
        restore (*q, saved);
        // Values and bytes both survive a second restore into another instance.
        EXPECT_EQ (values (*q), values (*p)) << name;
        EXPECT_EQ (saveState (*q), saved) << name;
    }

    // Unknown content that fits is still kept.
    auto p = makeProcessor();
    restoreXml (*p, padded (" ", 100));
    // The limits must not throw away unknown content that fits.
    EXPECT_TRUE (xmlOf (saveState (*p)).contains ("note=\"")) << "the unknown attribute was dropped";
}
