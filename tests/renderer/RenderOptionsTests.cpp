/*
 * Checks the renderer's command-line handling by calling Render::parseArguments, Render::isNumber
 * and Render::applyParameterTexts directly. Each test builds an argument list, parses it, and
 * compares the settings or the error text with expected values. Expected paths are resolved
 * against the current working directory, just as the parser resolves relative names. The last test
 * applies the parsed texts to a fresh processor, so clamping, snapping and "last one wins" are
 * checked on the real parameters.
 */
#include "RenderTestHelpers.h"

using namespace RenderTestHelpers;

namespace
{
    Render::ParseResult parse (const juce::StringArray& arguments)
    {
        return Render::parseArguments (arguments);
    }

    // Relative names on the command line resolve against the working directory, so expected files
    // are built the same way and both sides move together if the directory changes.
    juce::File fromHere (const juce::String& name)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (name);
    }
}

TEST (RenderOptions, ReadsEveryOptionInEitherSpelling)
{
    // Both "--name value" and "--name=value" forms are used. The "--" ends option parsing, so
    // "-out.wav" is taken as the output file despite its leading dash. The value " 30 %" shows
    // that parameter values are kept verbatim, spaces and percent sign included.
    const auto result = parse ({ "--low-clean", "10", "--mid-clean=20.5", "--high-clean", " 30 %", "--mix", "40",
                                 "--block", "300", "--state", "a.state", "--save-state=b.state", "--keep-bit-depth",
                                 "in.flac", "--", "-out.wav" });
    ASSERT_TRUE (result.wasOk()) << result.error;
    const auto& s = result.settings;

    EXPECT_EQ (s.input, fromHere ("in.flac"));
    EXPECT_EQ (s.output, fromHere ("-out.wav"));
    EXPECT_EQ (s.stateToLoad, fromHere ("a.state"));
    EXPECT_EQ (s.stateToSave, fromHere ("b.state"));
    EXPECT_EQ (s.blockSize, 300);
    EXPECT_TRUE (s.keepBitDepth);
    EXPECT_FALSE (s.demo);
    EXPECT_FALSE (s.showHelp);

    using Texts = std::vector<std::pair<juce::String, juce::String>>;
    // Parameter texts stay as (parameter ID, raw text) pairs in command-line order and are not
    // converted to numbers at this stage.
    EXPECT_EQ (s.parameterTexts, (Texts { { lowCleanID, "10" }, { midCleanID, "20.5" }, { highCleanID, " 30 %" }, { mixID, "40" } }));
}

TEST (RenderOptions, DefaultsToBlocksOf512AndFloatOutput)
{
    const auto result = parse ({ "--demo", "out.wav" });
    ASSERT_TRUE (result.wasOk()) << result.error;
    EXPECT_TRUE (result.settings.demo);
    EXPECT_EQ (result.settings.output, fromHere ("out.wav"));
    EXPECT_EQ (result.settings.blockSize, 512);
    EXPECT_FALSE (result.settings.keepBitDepth);
    EXPECT_TRUE (result.settings.parameterTexts.empty());
    // Without --state, stateToLoad stays a default juce::File, which serves as "not given".
    EXPECT_EQ (result.settings.stateToLoad, juce::File());
}

TEST (RenderOptions, RefusesWhatIsNotAPlainNumber)
{
    // Accepted forms include an optional sign, a leading or trailing decimal point, an exponent,
    // leading space and one trailing percent sign. Range is not checked here, so "150" and "-3"
    // pass and are clamped only when applied.
    for (const auto* text : { "45.5", "45.5 %", " 7", "+3", "-3", ".5", "5.", "1e2", "150", "0" })
        EXPECT_TRUE (Render::isNumber (text)) << text;

    // Rejected forms include empty or blank text, words such as nan or inf, hex, an exponent
    // without digits, inner spaces, a bare point or percent sign, and doubled signs or percent
    // signs.
    for (const auto* text : { "", " ", "abc", "nan", "NaN", "inf", "-inf", "0x10", "1e", "45abc", "4 5", ".", "%", "--5", "5%%" })
        EXPECT_FALSE (Render::isNumber (text)) << text;
}

TEST (RenderOptions, BlockSizeIsAWholePositiveNumber)
{
    // Zero, negatives, fractions, non-numbers, 70000 (above the 65536 accepted below) and a value
    // beyond int all produce the same error prefix.
    for (const auto* text : { "0", "-4", "12.5", "x", "", "70000", "99999999999" })
    {
        const auto result = parse ({ "--block", text, "in.wav", "out.wav" });
        EXPECT_TRUE (result.error.startsWith ("--block needs a whole number")) << text << ": " << result.error;
    }

    EXPECT_EQ (parse ({ "--block", "1", "in.wav", "out.wav" }).settings.blockSize, 1);
    EXPECT_EQ (parse ({ "--block", "65536", "in.wav", "out.wav" }).settings.blockSize, 65536);
}

TEST (RenderOptions, NamesWhatIsWrongWithTheCommandLine)
{
    // Only the start of each message is compared, so the rest of the message is free to quote the
    // offending value.
    const std::vector<std::pair<juce::StringArray, juce::String>> cases {
        { { "a.wav", "b.wav", "c.wav" }, "too many files: '" },
        { { "--demo" }, "missing the output file" },
        { { "--demo=yes", "out.wav" }, "--demo takes no value" },
        { { "--state", "", "in.wav", "out.wav" }, "--state needs a file name" },
        { { "", "out.wav" }, "empty file name" },
        { { "-x", "in.wav", "out.wav" }, "unknown option '-x'" },
        { { "--mix=", "in.wav", "out.wav" }, "--mix needs a number from 0 to 100, not ''" },
    };

    for (const auto& [arguments, message] : cases)
    {
        const auto result = parse (arguments);
        EXPECT_TRUE (result.error.startsWith (message)) << arguments.joinIntoString (" ") << ": " << result.error;
    }
}

TEST (RenderOptions, PlotMakesTheAudioOutputOptional)
{
    struct Case
    {
        juce::StringArray arguments;
        juce::File input, output;
        bool demo;
    };

    // With --plot, a single positional file is the input and the audio output may be omitted. With
    // --demo, a single positional file is the output instead.
    const std::vector<Case> cases {
        { { "--plot", "p.png", "in.wav" },              fromHere ("in.wav"), {}, false },
        { { "in.wav", "--plot=p.png", "out.wav" },      fromHere ("in.wav"), fromHere ("out.wav"), false },
        { { "--demo", "--plot", "p.png" },              {}, {}, true },
        { { "--plot", "p.png", "--demo", "out.wav" },   {}, fromHere ("out.wav"), true },
    };

    for (const auto& c : cases)
    {
        const auto result = parse (c.arguments);
        ASSERT_TRUE (result.wasOk()) << c.arguments.joinIntoString (" ") << ": " << result.error;
        const auto& s = result.settings;
        EXPECT_EQ (s.plot, fromHere ("p.png"));
        EXPECT_EQ (s.input, c.input);
        EXPECT_EQ (s.output, c.output);
        EXPECT_EQ (s.demo, c.demo);

        // getOutputFiles lists the audio output first when there is one, then the plot, so the
        // output is inserted at index 0.
        auto expectedOutputs = juce::Array<juce::File> { s.plot };

        if (c.output != juce::File())
            expectedOutputs.insert (0, c.output);

        EXPECT_EQ (s.getOutputFiles(), expectedOutputs) << c.arguments.joinIntoString (" ");
    }
}

//==============================================================================
TEST (RenderOptions, SetParametersThroughTheirOwnTextParsing)
{
    struct Case
    {
        juce::StringArray options;
        std::array<float, 4> expected;   // low, mid, high, mix
    };

    // Values shown are after the processor's own text parsing. For example, 33.333 becomes 33.33
    // and 12.346 becomes 12.35, and out-of-range input clamps to 0..100. Parameters not named keep
    // their defaults: 0 for each clean amount, 100 for mix.
    const std::vector<Case> cases {
        { { "--mix", "33.333" },                        { 0.0f, 0.0f, 0.0f, 33.33f } },   // snapped to 0.01
        { { "--low-clean", "150" },                     { 100.0f, 0.0f, 0.0f, 100.0f } }, // clamped
        { { "--mid-clean", "-3" },                      { 0.0f, 0.0f, 0.0f, 100.0f } },
        { { "--high-clean", "12.346" },                 { 0.0f, 0.0f, 12.35f, 100.0f } },
        { { "--mix", " 7 %" },                          { 0.0f, 0.0f, 0.0f, 7.0f } },
        { { "--low-clean", ".5", "--mid-clean", "1e1" }, { 0.5f, 10.0f, 0.0f, 100.0f } },
        { { "--mix", "10", "--mix", "20" },             { 0.0f, 0.0f, 0.0f, 20.0f } },    // the last one wins
        // Exponents beyond any float clamp like other values out of range.
        { { "--low-clean", "1e2147483648", "--mid-clean", "-1e2147483648" }, { 100.0f, 0.0f, 0.0f, 100.0f } },
        { { "--high-clean", "1e99999999999%", "--mix", "5e-2147483648" },    { 0.0f, 0.0f, 100.0f, 0.0f } },
        { { "--mix", "2.5e1" },                         { 0.0f, 0.0f, 0.0f, 25.0f } },
    };

    for (const auto& c : cases)
    {
        // The two positional files are appended so that every case parses as a complete render
        // command.
        auto arguments = c.options;
        arguments.addArray ({ "in.wav", "out.wav" });
        const auto result = parse (arguments);
        ASSERT_TRUE (result.wasOk()) << result.error;

        auto processor = TestHelpers::makeProcessor();
        Render::applyParameterTexts (*processor, result.settings);

        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (TestHelpers::value (*processor, TestHelpers::parameterIDs()[i]), c.expected[i], 1.0e-4f)
                << c.options.joinIntoString (" ") << ", parameter " << TestHelpers::parameterIDs()[i];
    }
}
