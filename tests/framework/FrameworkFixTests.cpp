// Our fixes to the framework (patches/juce/), each through the framework function it changes, with
// the input that used to crash, hang or allocate without bound. The same tests run on every
// framework the build uses, Windows' JUCE 7 included.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
    juce::File temporarySettingsFile (const juce::MemoryBlock& content)
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("sorvane-settings-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".settings");
        file.replaceWithData (content.getData(), content.getSize());
        return file;
    }

    juce::MemoryBlock textBlock (const std::string& text)    { return { text.data(), text.size() }; }
}

// The base64 form "size.characters" from a host's LV2 state or the Standalone's settings: a size
// that is negative, not a size, or more than the characters can hold is refused, with nothing
// allocated; the framework's own encoding still reads back.
TEST (FrameworkFixes, Base64SizesAreBoundedByTheText)
{
    for (const auto* text : { "-1.AAAA", "-4294967296.AAAA", "99999999999.AAAA", "99999999999999999999999999.AAAA",
                              "4000000000.AAAA", "4.AAAA", "1000." })
    {
        juce::MemoryBlock block;
        EXPECT_FALSE (block.fromBase64Encoding (text)) << text;
        EXPECT_EQ (block.getSize(), 0u) << text;
    }

    juce::MemoryBlock original;

    for (int i = 0; i < 1000; ++i)
        original.append (&i, 1);

    for (const auto size : { 0, 1, 2, 3, 999, 1000 })
    {
        const juce::MemoryBlock part (original.getData(), (size_t) size);
        juce::MemoryBlock decoded;
        EXPECT_TRUE (decoded.fromBase64Encoding (part.toBase64Encoding())) << size;
        EXPECT_TRUE (decoded == part) << size;
    }
}

// A binary tree or value that claims more than the bytes left (five bytes claiming 2^31
// children used to allocate 16 GB; an array count of 2^31 looped without end) stops reading.
TEST (FrameworkFixes, BinaryTreeCountsAreBoundedByTheData)
{
    const auto tree = [] (int numProperties, int numChildren)
    {
        juce::MemoryOutputStream out;
        out.writeString ("JUCEPrivateData");
        out.writeCompressedInt (numProperties);

        if (numProperties == 0)
            out.writeCompressedInt (numChildren);

        return out.getMemoryBlock();
    };

    for (const auto& [properties, children] : { std::pair { 0, 0x7fffffff }, std::pair { 0x7fffffff, 0 }, std::pair { 0, 1000 } })
    {
        const auto data = tree (properties, children);
        const auto v = juce::ValueTree::readFromData (data.getData(), data.getSize());
        EXPECT_EQ (v.getType().toString(), "JUCEPrivateData");
        EXPECT_EQ (v.getNumChildren(), 0);
    }

    const auto value = [] (int marker, int count)
    {
        juce::MemoryOutputStream out;
        out.writeCompressedInt (5);
        out.writeByte ((char) marker);
        out.writeCompressedInt (count);
        return out.getMemoryBlock();
    };

    constexpr int arrayMarker = 7, binaryMarker = 8;
    juce::MemoryInputStream array (value (arrayMarker, 0x7fffffff), true);
    EXPECT_TRUE (juce::var::readFromStream (array).isVoid());

    juce::MemoryOutputStream binary;
    binary.writeCompressedInt (0x7fffffff);
    binary.writeByte ((char) binaryMarker);
    juce::MemoryInputStream binaryIn (binary.getData(), binary.getDataSize(), false);
    EXPECT_TRUE (juce::var::readFromStream (binaryIn).isVoid());

    // What the framework writes itself still reads back.
    juce::ValueTree written ("JUCEPrivateData");
    written.setProperty ("Bypass", true, nullptr);
    written.appendChild (juce::ValueTree ("child"), nullptr);
    juce::Array<juce::var> values { 1, "two", 3.0 };
    written.setProperty ("list", values, nullptr);
    juce::MemoryOutputStream out;
    written.writeToStream (out);
    const auto read = juce::ValueTree::readFromData (out.getData(), out.getDataSize());
    EXPECT_TRUE (read.isEquivalentTo (written));
}

// The Standalone's settings file: one nested deeper than a stack holds, not UTF-8, with an
// instruction inside its root, a document type, or over 1 MiB is not read (as if absent); the
// framework's own file reads as before.
TEST (FrameworkFixes, SettingsFilesTheXmlReaderCannotTakeAreNotRead)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvane";

    const auto nested = [] (int depth)
    {
        std::string text = "<PROPERTIES><VALUE name=\"a\">";

        for (int i = 0; i < depth; ++i)
            text += "<n>";

        return text + "</VALUE></PROPERTIES>";
    };

    const std::pair<const char*, std::string> unreadable[] {
        { "nested 200,000 deep",        nested (200000) },
        { "broken UTF-8",               "<PROPERTIES><VALUE name=\"a\" val=\"\xff\xfe\"/></PROPERTIES>" },
        { "an instruction in the root", "<PROPERTIES><?x?>text<VALUE name=\"a\" val=\"1\"/></PROPERTIES>" },
        { "a document type",            "<!DOCTYPE PROPERTIES [<!ENTITY e \"1\">]><PROPERTIES><VALUE name=\"a\" val=\"&e;\"/></PROPERTIES>" },
        { "over 1 MiB",                 "<PROPERTIES><VALUE name=\"a\" val=\"" + std::string (1 << 20, 'x') + "\"/></PROPERTIES>" },
    };

    for (const auto& [name, text] : unreadable)
    {
        const auto file = temporarySettingsFile (textBlock (text));
        juce::PropertiesFile settings (file, options);
        EXPECT_FALSE (settings.isValidFile()) << name;
        EXPECT_FALSE (settings.containsKey ("a")) << name;
        file.deleteFile();
    }

    const auto file = temporarySettingsFile ({});
    {
        juce::PropertiesFile written (file, options);
        written.setValue ("filterState", "8.AAAAAAAAAAA");
        written.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
        ASSERT_TRUE (written.save());
    }

    juce::PropertiesFile settings (file, options);
    EXPECT_TRUE (settings.isValidFile());
    EXPECT_EQ (settings.getValue ("filterState"), "8.AAAAAAAAAAA");
    EXPECT_NE (settings.getXmlValue ("audioSetup"), nullptr);

    // XML held inside a value is bounded the same way when it is read back.
    std::string deepSetup;

    for (int i = 0; i < 20000; ++i)
        deepSetup += "<a>";

    for (const auto& value : { deepSetup, std::string ("<!DOCTYPE a><a/>"), std::string ("<a><?x?>text</a>") })
    {
        settings.setValue ("audioSetup", juce::String (value));
        EXPECT_EQ (settings.getXmlValue ("audioSetup"), nullptr) << value.substr (0, 20);

        // Saving parses each value too, to store XML as elements: it returns, and the value
        // reads back as it was.
        ASSERT_TRUE (settings.save()) << value.substr (0, 20);
        juce::PropertiesFile reread (file, options);
        EXPECT_EQ (reread.getValue ("audioSetup"), juce::String (value)) << value.substr (0, 20);
    }

    file.deleteFile();
}

// Saving the Standalone's settings never loses what was there: a file that was not read is kept
// beside under a name that says so (an earlier kept copy stays too), a symbolic link stays a link
// and its target gets the settings, the file's permissions stay, and a read-only file is left as
// it is.
TEST (FrameworkFixes, SavingSettingsKeepsWhatWasThere)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvane";

    const std::string good = "<PROPERTIES><VALUE name=\"a\" val=\"old\"/></PROPERTIES>";

    enum class Kind { plain, link, readOnly, privateFile };

    struct Case
    {
        const char* name;
        std::string content;
        Kind kind;
        bool readable;
    };

    std::vector<Case> cases {
        { "a byte-order mark", "\xef\xbb\xbf" + good,                                                    Kind::plain, false },
        { "a document type",   "<!DOCTYPE PROPERTIES>" + good,                                           Kind::plain, false },
        { "over 1 MiB",        good + std::string (1 << 20, ' '),                                        Kind::plain, false },
        { "a good file",       good,                                                                     Kind::plain, true },
    };

   #if ! JUCE_WINDOWS
    cases.push_back ({ "a link to a good file",    good,                             Kind::link,        true });
    cases.push_back ({ "a link to a refused file", "<!DOCTYPE PROPERTIES>" + good,   Kind::link,        false });
    cases.push_back ({ "a read-only file",         good,                             Kind::readOnly,    true });
    cases.push_back ({ "a private file",           good,                             Kind::privateFile, true });

    const auto modeOf = [] (const juce::File& f)
    {
        struct stat info {};
        return stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };
   #endif

    for (const auto& c : cases)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("sorvane-settings-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory()) << c.name;

        // What the framework reads and saves, and the file holding the bytes (a link's target).
        auto file = folder.getChildFile ("Sorvane.settings");
        auto holder = file;

       #if ! JUCE_WINDOWS
        if (c.kind == Kind::link)
        {
            holder = folder.getChildFile ("elsewhere").getChildFile ("real.settings");
            ASSERT_TRUE (holder.getParentDirectory().createDirectory()) << c.name;
            ASSERT_TRUE (holder.createSymbolicLink (file, true)) << c.name;
        }
       #endif

        ASSERT_TRUE (holder.replaceWithData (c.content.data(), c.content.size())) << c.name;

       #if ! JUCE_WINDOWS
        const int mode = c.kind == Kind::readOnly ? 0444 : c.kind == Kind::privateFile ? 0600 : 0644;
        chmod (holder.getFullPathName().toRawUTF8(), (mode_t) mode);
       #endif

        {
            juce::PropertiesFile settings (file, options);
            EXPECT_EQ (settings.isValidFile(), c.readable) << c.name;
            settings.setValue ("a", "new");
            EXPECT_EQ (settings.save(), c.kind != Kind::readOnly) << c.name;
        }

        const auto kept = holder.getSiblingFile (holder.getFileName() + ".refused");

        if (c.readable)
        {
            EXPECT_FALSE (kept.exists()) << c.name;
        }
        else
        {
            juce::MemoryBlock keptBytes;
            EXPECT_TRUE (kept.loadFileAsData (keptBytes)) << c.name;
            EXPECT_TRUE (keptBytes == juce::MemoryBlock (c.content.data(), c.content.size())) << c.name;
        }

        const juce::String expected (c.kind == Kind::readOnly ? "old" : "new");
        EXPECT_EQ (juce::PropertiesFile (file, options).getValue ("a"), expected) << c.name;

       #if ! JUCE_WINDOWS
        EXPECT_EQ (file.isSymbolicLink(), c.kind == Kind::link) << c.name;
        EXPECT_EQ (juce::PropertiesFile (holder, options).getValue ("a"), expected) << c.name;
        EXPECT_EQ (modeOf (holder), mode) << c.name;
        chmod (holder.getFullPathName().toRawUTF8(), 0644);
       #endif

        folder.deleteRecursively();
    }

    // A second file that is not read is kept beside the first kept copy, which stays as it was.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("sorvane-settings-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    const auto file = folder.getChildFile ("Sorvane.settings");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto* content : { "first", "second" })
    {
        ASSERT_TRUE (file.replaceWithText (content));
        juce::PropertiesFile settings (file, options);
        settings.setValue ("a", "new");
        EXPECT_TRUE (settings.save()) << content;
    }

    EXPECT_EQ (folder.getChildFile ("Sorvane.settings.refused").loadFileAsString(), juce::String ("first"));
    EXPECT_EQ (folder.getChildFile ("Sorvane.settings.refused-2").loadFileAsString(), juce::String ("second"));
    EXPECT_EQ (juce::PropertiesFile (file, options).getValue ("a"), juce::String ("new"));
    folder.deleteRecursively();
}

// A float parameter given a normalised value that is not a number keeps its value.
TEST (FrameworkFixes, FloatParametersIgnoreValuesThatAreNotNumbers)
{
    juce::AudioParameterFloat parameter (juce::ParameterID { "p", 1 }, "P", 0.0f, 100.0f, 25.0f);
    parameter.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (parameter.get(), 25.0f);

    parameter.setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ (parameter.get(), 50.0f);
}
