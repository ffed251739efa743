/*
 * Tests how the processor saves its twenty parameters and restores them from bytes a host hands
 * it. Most cases build a saved state from the away settings, then edit it as XML or as raw text.
 * They wrap it back into bytes, give it to a processor and compare the settings with what should
 * result. Parameterised suites cover states from other versions, which take what they know and
 * keep the rest. They also cover bad states, which must change no setting and leave the touched
 * count at zero. Further tests pin the exact text written, its agreement with JUCE's parser, host
 * bytes after the state, values that are not numbers, and a parameter named many times.
 */
#include "CaseNames.h"
#include "ParameterIds.h"
#include "ProcessorFixture.h"
#include "SavedStateBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A setting of all twenty parameters, each away from its default.
struct Setting
{
    const char* id;
    float value;
};

// Values are in each parameter's own units; set converts them to normalised values.
const Setting awaySettings[] = {
    { "threshA", 2.5f },   { "threshB", -2.2f },   { "threshC", -3.0f }, { "threshD", 1.1f }, { "threshE", 3.0f },
    { "threshF", -0.4f },  { "threshG", 0.0f },    { "threshH", -1.7f }, { "threshold", -7.3f },
    { "softness", 91.0f }, { "mix", 63.0f },       { "bypass", 1.0f },   { "soloA", 1.0f },   { "soloB", 1.0f },
    { "soloC", 1.0f },     { "soloD", 1.0f },      { "soloE", 1.0f },    { "soloF", 1.0f },   { "soloG", 1.0f },
    { "soloH", 1.0f },
};

// The raw value in the parameter's own units; for mix after setAway this is 63.
float valueOf (const TarvoAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// One value per id of ParameterIds::all, in that order.
std::vector<float> settingsOf (const TarvoAudioProcessor& processor)
{
    std::vector<float> values;

    for (const char* id : ParameterIds::all)
        values.push_back (valueOf (processor, id));

    return values;
}

// Every away setting but those of the parameters named, which hold the
// values they had before, in the order of the parameter ids.
void expectAwaySettingsKeeping (const TarvoAudioProcessor& processor, const std::vector<const char*>& keptIds,
                                const std::vector<float>& before)
{
    // A setting listed in keptIds is checked against before at its own index in awaySettings;
    // every other setting is checked against its away value. With keptIds empty, before is never
    // read.
    for (size_t index = 0; index < std::size (awaySettings); ++index)
    {
        const auto& setting = awaySettings[index];
        const bool kept = std::find_if (keptIds.begin(), keptIds.end(),
                                        [&setting] (const char* id) { return std::strcmp (id, setting.id) == 0; })
                       != keptIds.end();
        EXPECT_NEAR (valueOf (processor, setting.id), kept ? before[index] : setting.value, 1.0e-5f) << setting.id;
    }
}

void set (TarvoAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    // setValueNotifyingHost takes a normalised 0 to 1 value, so the plain value is first converted
    // through the parameter's range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void setAway (TarvoAudioProcessor& processor)
{
    for (const auto& setting : awaySettings)
        set (processor, setting.id, setting.value);
}

juce::MemoryBlock savedAwayState()
{
    // A fresh processor on each call, so every caller gets the same bytes.
    TarvoAudioProcessor source;
    setAway (source);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

// The saved state as the XML inside it, for cases that edit it.
std::unique_ptr<juce::XmlElement> savedAwayXml()
{
    const auto state = savedAwayState();
    // getXmlFromBinary unwraps JUCE's binary form and gives a null pointer for bytes it cannot
    // read.
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
}

juce::MemoryBlock wrapped (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    // copyXmlToBinary writes JUCE's header followed by the XML text, the form the processor's
    // state takes.
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Every PARAM element with this id gets the text as its value, and the XML writer escapes it when
// the state is wrapped.
juce::MemoryBlock withValue (const char* id, const char* text)
{
    auto xml = savedAwayXml();

    for (auto* element : xml->getChildWithTagNameIterator ("PARAM"))
        if (element->getStringAttribute ("id") == id)
            element->setAttribute ("value", text);

    return wrapped (*xml);
}
} // namespace

TEST (ProcessorState, SavedStateBringsBackAllTwentyParameters)
{
    const auto state = savedAwayState();
    TarvoAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (const auto& setting : awaySettings)
        EXPECT_NEAR (valueOf (restored, setting.id), setting.value, 1.0e-5f) << setting.id;

    // Engine 0's threshold is the global threshold plus threshA: -7.3 + 2.5 = -4.8.
    EXPECT_FLOAT_EQ (restored.engines[0].thresholdDb.load(), -7.3f + 2.5f) << "the engines follow the restored values";
    EXPECT_EQ (restored.bypass.load(), 1);
    // A restored state with values away from the defaults sets the touched count to 1.
    EXPECT_EQ (restored.settingsTouched.load(), 1);
}

TEST (ProcessorState, RestoringItsOwnStateAgainChangesNothing)
{
    TarvoAudioProcessor processor;
    set (processor, "mix", 40.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // Compared exactly, so a round trip must not move any value by rounding.
    const auto before = settingsOf (processor);

    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (settingsOf (processor), before);
}

namespace
{
// A state from another version of the plug-in: what it holds is taken, what
// it lacks keeps the value it had.
struct VersionCase
{
    const char* name;
    // Edits the away state's XML before it is wrapped.
    std::function<void (juce::XmlElement&)> edit;
    // Ids whose values must stay as they were before the restore.
    std::vector<const char*> keptIds;
};

// Lets GoogleTest print a case by its name.
void PrintTo (const VersionCase& versionCase, std::ostream* stream)
{
    *stream << versionCase.name;
}

class StateFromAnotherVersion : public ::testing::TestWithParam<VersionCase>
{
};
} // namespace

TEST_P (StateFromAnotherVersion, TakesWhatItKnowsAndKeepsTheRest)
{
    auto xml = savedAwayXml();
    GetParam().edit (*xml);
    const auto state = wrapped (*xml);

    TarvoAudioProcessor processor;
    // Mix is moved to 40 first, so a mix the state lacks shows 40 rather than the default or its
    // away value of 63.
    set (processor, "mix", 40.0f);
    const auto before = settingsOf (processor);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    expectAwaySettingsKeeping (processor, GetParam().keptIds, before);
}

INSTANTIATE_TEST_SUITE_P (
    Versions, StateFromAnotherVersion,
    ::testing::Values (
        VersionCase { "NewerWithAParameterItDoesNotKnow",
                      [] (juce::XmlElement& xml) {
                          // A higher version number, an unknown parameter and an unknown element.
                          // The empty kept list below asks that every away value is still taken.
                          xml.setAttribute ("stateVersion", 7);
                          auto* extra = xml.createNewChildElement ("PARAM");
                          extra->setAttribute ("id", "ceiling");
                          extra->setAttribute ("value", 12345.0);
                          xml.createNewChildElement ("METERS")->setAttribute ("scale", "wide");
                      },
                      {} },
        VersionCase { "OlderWithoutSomeParameters",
                      [] (juce::XmlElement& xml) {
                          // Removes both elements; passing true also deletes them, so mix must
                          // stay 40 and soloH at its earlier value.
                          for (const char* id : { "mix", "soloH" })
                              xml.removeChildElement (xml.getChildByAttribute ("id", id), true);
                      },
                      { "mix", "soloH" } }),
    caseName<VersionCase>);

namespace
{
// Anything that is not a state of this plug-in, or one it cannot trust.
struct BadStateCase
{
    const char* name;
    // Builds the bytes afresh each time a case runs.
    std::function<juce::MemoryBlock()> bytes;
};

void PrintTo (const BadStateCase& badCase, std::ostream* stream)
{
    *stream << badCase.name;
}

class BadState : public ::testing::TestWithParam<BadStateCase>
{
};

juce::MemoryBlock randomBytes (int size, bool withHeader)
{
    // A fixed seed of 99, so the bytes are the same on every run.
    juce::MemoryBlock block (static_cast<size_t> (size));
    juce::Random random (99);
    random.fillBitsRandomly (block.getData(), block.getSize());

    if (withHeader)
    {
        const auto valid = savedAwayState();
        // The first eight bytes of a valid state, JUCE's magic number and declared length, go in
        // front of the random rest.
        block.copyFrom (valid.getData(), 0, 8);
    }

    return block;
}
} // namespace

TEST_P (BadState, IsRefusedAndLeavesEverySettingAsItWas)
{
    TarvoAudioProcessor processor;
    // The defaults of a fresh processor, compared exactly afterwards.
    const auto before = settingsOf (processor);
    const auto block = GetParam().bytes();

    // An empty block is passed as a null pointer.
    processor.setStateInformation (block.getSize() > 0 ? block.getData() : nullptr, static_cast<int> (block.getSize()));

    EXPECT_EQ (settingsOf (processor), before);
    EXPECT_EQ (processor.settingsTouched.load(), 0);
}

TEST (ProcessorState, NoDataAtAllIsRefused)
{
    TarvoAudioProcessor processor;
    const auto valid = savedAwayState();

    // A null pointer with size 0 or 100, and valid data with size 0 or -5; none of them may be
    // read.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (valid.getData(), 0);
    processor.setStateInformation (valid.getData(), -5);

    // threshold stays at -3.6, the value it had before any call.
    EXPECT_FLOAT_EQ (valueOf (processor, "threshold"), -3.6f);
    EXPECT_EQ (processor.settingsTouched.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    States, BadState,
    ::testing::Values (
        BadStateCase { "Empty", [] { return juce::MemoryBlock(); } },
        BadStateCase { "Truncated",
                       [] {
                           auto state = savedAwayState();
                           // Half the bytes remain, so the declared length exceeds what follows.
                           state.setSize (state.getSize() / 2);
                           return state;
                       } },
        BadStateCase { "CutBeforeTheLastParameter",
                       [] {
                           auto state = savedAwayState();
                           // Dropping the last 40 bytes cuts into the final PARAM element and the
                           // end tag.
                           state.setSize (state.getSize() - 40);
                           return state;
                       } },
        BadStateCase { "RandomBytes", [] { return randomBytes (4096, false); } },
        BadStateCase { "RandomBytesBehindAValidHeader", [] { return randomBytes (4096, true); } },
        BadStateCase { "HeaderPromisingMoreThanFollows", [] {
                           auto state = savedAwayState();
                           // Eight bytes of text remain behind an eight-byte header that still
                           // declares the full length.
                           state.setSize (16);
                           return state;
                       } },
        BadStateCase { "PlainXmlWithoutTheWrapper",
                       [] {
                           const auto text = savedAwayXml()->toString();
                           // The XML text alone, without JUCE's binary header.
                           return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
                       } },
        BadStateCase { "AnotherPluginsXml",
                       [] {
                           // A wrapped element whose root tag is not the processor's, even though
                           // it holds a valid mix.
                           juce::XmlElement other ("OtherPluginSettings");
                           auto* mix = other.createNewChildElement ("PARAM");
                           mix->setAttribute ("id", "mix");
                           mix->setAttribute ("value", 80.0);
                           return wrapped (other);
                       } },
        BadStateCase { "AnotherParameterTreeWithoutOurVersion",
                       [] {
                           auto xml = savedAwayXml();
                           // The same shape as a valid state, but the root lacks stateVersion.
                           xml->removeAttribute ("stateVersion");
                           return wrapped (*xml);
                       } },
        BadStateCase { "HugeValue", [] { return withValue ("threshold", "1e30"); } },
        BadStateCase { "BeyondSinglePrecision", [] { return withValue ("mix", "1e300"); } },
        BadStateCase { "InfiniteValue", [] { return withValue ("threshA", "-inf"); } },
        BadStateCase { "ValueOutsideItsRange", [] { return withValue ("mix", "150"); } },
        BadStateCase { "ValueThatIsNoNumber", [] { return withValue ("bypass", "on"); } },
        BadStateCase { "ValueWithTrailingText", [] { return withValue ("threshB", "-1.5dB"); } },
        BadStateCase { "EmptyValue", [] { return withValue ("soloC", ""); } }),
    caseName<BadStateCase>);

TEST_F (ProcessorFixture, OnlyAValueAwayFromItsDefaultCountsAsTouched)
{
    prepare();
    auto block = juce::AudioBuffer<float> (2, 512);
    block.clear();
    process (block);
    // A second prepare at another rate and block size, after the first block was processed.
    processor->prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor->settingsTouched.load(), 0) << "preparing and processing touch nothing";

    // 25 and -3.6 are the values mix and threshold already hold, so neither counts as a change.
    setParameter ("mix", 25.0f);
    setParameter ("threshold", -3.6f);
    EXPECT_EQ (processor->settingsTouched.load(), 0) << "a host setting the values already in force";

    juce::MemoryBlock defaults;
    // A fresh processor's state, holding every default.
    TarvoAudioProcessor().getStateInformation (defaults);
    processor->setStateInformation (defaults.getData(), static_cast<int> (defaults.getSize()));
    EXPECT_EQ (processor->settingsTouched.load(), 0) << "a host re-creating an untouched instance hands it its defaults";

    // soloD goes to 1 and back to 0, and the count is 1, not 2.
    setParameter ("soloD", 1.0f);
    setParameter ("soloD", 0.0f);
    EXPECT_EQ (processor->settingsTouched.load(), 1) << "a change stays a change when undone";
}

namespace
{
// Copies bytes in both directions, nuls included.
juce::MemoryBlock blockOf (const std::string& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

std::string bytesOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

std::string savedAwayText()
{
    // The text SavedStateBytes finds inside the wrapped away state.
    return SavedStateBytes::textOf (bytesOf (savedAwayState()));
}

// The away state's text with one parameter's value replaced as it stands,
// without going through an XML writer that would escape it.
std::string awayTextWithValue (const char* id, const std::string& value)
{
    auto text = savedAwayText();
    const auto key = std::string ("id=\"") + id + "\" value=\"";
    // The key holds both the id and the start of value, so only that parameter's value is
    // replaced; for threshC, -3.0 becomes the given text.
    const auto start = text.find (key) + key.size();
    text.replace (start, text.find ('"', start) - start, value);
    return text;
}

std::string repeated (const std::string& piece, int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
        text += piece;

    return text;
}

juce::MemoryBlock stateOfText (const std::string& text)
{
    // Wraps the text in the form SavedStateBytes::ofText gives.
    return blockOf (SavedStateBytes::ofText (text));
}

juce::MemoryBlock withDeclaredLength (std::uint32_t declaredLength, const std::string& rest)
{
    // Like stateOfText, but the header declares the given length whatever follows it.
    return blockOf (SavedStateBytes::withDeclaredLength (declaredLength, rest));
}

// A state of our own shape around the given children.
juce::MemoryBlock rootAround (const std::string& children)
{
    // The root carries stateVersion 1, the version restoreThroughJucesParser requires.
    return stateOfText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS stateVersion=\"1\">" + children
                        + "</PARAMETERS>");
}

std::string garbageWithoutANul (int size)
{
    std::string garbage;
    juce::Random random (7);

    // nextInt (255) gives 0 to 254, so every byte is 1 to 255 and no nul ends the text.
    for (int i = 0; i < size; ++i)
        garbage.push_back (static_cast<char> (1 + random.nextInt (255)));

    return garbage;
}
} // namespace

// States from outside. The first four broke JUCE's XML reader: the first,
// 28 bytes, led it past the end of its buffer; the second overflowed its
// stack; the next two overflowed its number reader and were taken with a
// wrong value. The rest break the format as only a damaged or hostile file
// would.
INSTANTIATE_TEST_SUITE_P (
    HostileBytes, BadState,
    ::testing::Values (
        BadStateCase { "InvalidUtf8InAnEndTag", [] { return stateOfText ("<?" "?><S n=\"\"><P></\xF0>"); } },
        BadStateCase { "FourThousandNestedElements",
                       [] { return rootAround (repeated ("<P>", 4000) + repeated ("</P>", 4000)); } },
        BadStateCase { "ExponentBeyondEveryUnsignedInt",
                       [] { return stateOfText (awayTextWithValue ("threshC", "1e4294967296")); } },
        BadStateCase { "ExponentBeyondEverySignedInt",
                       [] { return stateOfText (awayTextWithValue ("softness", "1e2147483648")); } },
        BadStateCase { "ExponentTooSmallForADouble", [] { return stateOfText (awayTextWithValue ("mix", "1e-400")); } },
        BadStateCase { "DeclaredLengthOnePastTheEnd",
                       [] {
                           const auto text = savedAwayText();
                           // Declares two bytes more than the text holds, one more than the text
                           // with its nul.
                           return withDeclaredLength (static_cast<std::uint32_t> (text.size() + 2), text + '\0');
                       } },
        BadStateCase { "DeclaredLengthAllOnes", [] { return withDeclaredLength (0xffffffffu, savedAwayText() + '\0'); } },
        BadStateCase { "DeclaredLengthZero", [] { return withDeclaredLength (0, savedAwayText() + '\0'); } },
        BadStateCase { "GarbageWithoutANul",
                       [] {
                           const auto garbage = garbageWithoutANul (300);
                           // The declared length matches the bytes, but none of them is a nul.
                           return withDeclaredLength (static_cast<std::uint32_t> (garbage.size()), garbage);
                       } },
        BadStateCase { "Utf8CutShortAtTheVeryEnd",
                       [] {
                           const auto text = savedAwayText() + "\xE2\x82";
                           // The text ends in the cut-short sequence, with no nul after it, and
                           // the declared length counts exactly those bytes.
                           return withDeclaredLength (static_cast<std::uint32_t> (text.size()), text);
                       } },
        BadStateCase { "ThirdLevelOfNesting", [] { return rootAround ("<PARAM id=\"mix\" value=\"50\"><X/></PARAM>"); } },
        BadStateCase { "Comment", [] { return rootAround ("<!-- mix --><PARAM id=\"mix\" value=\"50\"/>"); } },
        BadStateCase { "DuplicateAttribute", [] { return rootAround ("<PARAM id=\"mix\" value=\"50\" value=\"60\"/>"); } },
        BadStateCase { "MismatchedEndTag", [] { return rootAround ("<PARAM id=\"mix\" value=\"50\"></PARAMS>"); } },
        BadStateCase { "TextAfterTheRoot", [] { return stateOfText (savedAwayText() + "<PARAMETERS stateVersion=\"1\"/>"); } },
        BadStateCase { "VersionBeyondEveryInt",
                       [] {
                           // 4294967297 is 2^32 + 1, so a reader that kept only 32 bits would see
                           // 1, the version of the other states here. No XML declaration comes
                           // first.
                           return stateOfText ("<PARAMETERS stateVersion=\"4294967297\"><PARAM id=\"mix\" value=\"50\"/>"
                                               "</PARAMETERS>");
                       } }),
    caseName<BadStateCase>);

namespace
{
// The raw values as bits, so that a sign of zero or the last bit of a value
// counts as a difference.
std::vector<std::uint32_t> rawBitsOf (const TarvoAudioProcessor& processor)
{
    std::vector<std::uint32_t> bits;

    // Values taken through settingsOf, in the order of ParameterIds::all.
    for (const float value : settingsOf (processor))
    {
        std::uint32_t word = 0;
        std::memcpy (&word, &value, sizeof (word));
        bits.push_back (word);
    }

    return bits;
}

juce::MemoryBlock stateOf (TarvoAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

void restore (TarvoAudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// How states were read before the plug-in had a reader of its own: JUCE's
// XML parser, which can be trusted with the plug-in's own output.
void restoreThroughJucesParser (TarvoAudioProcessor& processor, const juce::MemoryBlock& state)
{
    // The ASSERT macros below return from this function on failure, leaving the rest of the state
    // unread.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getIntAttribute ("stateVersion"), 1);

    for (const auto* element : xml->getChildWithTagNameIterator ("PARAM"))
    {
        auto* parameter = processor.parameters.getParameter (element->getStringAttribute ("id"));
        ASSERT_NE (parameter, nullptr);
        // Trimmed, read as a double, then narrowed to float for the parameter.
        const auto value = static_cast<float> (element->getStringAttribute ("value").trim().getDoubleValue());
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

// Each parameter somewhere in its range, at its default, or at either end.
void setRandomly (TarvoAudioProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
    {
        // choices[0] is a random normalised value; the others are the default and the two ends.
        const float choices[] = { random.nextFloat(), parameter->getDefaultValue(), 0.0f, 1.0f };
        // Three draws in four take the random value. One in four picks the default, 0 or 1, each
        // equally likely.
        parameter->setValueNotifyingHost (choices[random.nextInt (4) == 0 ? 1 + random.nextInt (3) : 0]);
    }
}

// The state the away settings give today, as the plug-in writes it.
const std::string todaysAwayText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS stateVersion=\"1\">"
    "<PARAM id=\"bypass\" value=\"1.0\"/><PARAM id=\"mix\" value=\"63.0\"/><PARAM id=\"softness\" value=\"91.0\"/>"
    "<PARAM id=\"soloA\" value=\"1.0\"/><PARAM id=\"soloB\" value=\"1.0\"/><PARAM id=\"soloC\" value=\"1.0\"/>"
    "<PARAM id=\"soloD\" value=\"1.0\"/><PARAM id=\"soloE\" value=\"1.0\"/><PARAM id=\"soloF\" value=\"1.0\"/>"
    "<PARAM id=\"soloG\" value=\"1.0\"/><PARAM id=\"soloH\" value=\"1.0\"/><PARAM id=\"threshA\" value=\"2.5\"/>"
    "<PARAM id=\"threshB\" value=\"-2.200000047683716\"/><PARAM id=\"threshC\" value=\"-3.0\"/>"
    "<PARAM id=\"threshD\" value=\"1.099999904632568\"/><PARAM id=\"threshE\" value=\"3.0\"/>"
    "<PARAM id=\"threshF\" value=\"-0.3999998569488525\"/><PARAM id=\"threshG\" value=\"0.0\"/>"
    "<PARAM id=\"threshH\" value=\"-1.699999928474426\"/><PARAM id=\"threshold\" value=\"-7.300000190734863\"/>"
    "</PARAMETERS>";
} // namespace

TEST (ProcessorState, ItsOwnStatesLoadExactlyAsJucesParserLoadedThem)
{
    // A fixed seed, so the same 300 states are made on every run.
    juce::Random random (20240611);
    // The three processors live across rounds, so each round restores over the previous round's
    // values.
    TarvoAudioProcessor source;
    TarvoAudioProcessor throughOurReader;
    TarvoAudioProcessor throughJucesParser;

    for (int round = 0; round < 300; ++round)
    {
        setRandomly (source, random);
        const auto state = stateOf (source);

        restore (throughOurReader, state);
        restoreThroughJucesParser (throughJucesParser, state);

        // The processor's own reader must match JUCE's parser bit for bit.
        ASSERT_EQ (rawBitsOf (throughOurReader), rawBitsOf (throughJucesParser)) << SavedStateBytes::textOf (bytesOf (state));
        // Both must also give back exactly the bits the source saved.
        ASSERT_EQ (rawBitsOf (throughOurReader), rawBitsOf (source)) << SavedStateBytes::textOf (bytesOf (state));
        // The two must agree on whether the restore touched the settings.
        ASSERT_EQ (throughOurReader.settingsTouched.load(), throughJucesParser.settingsTouched.load());
    }
}

TEST (ProcessorState, WritesTodaysFormAndReadsItBack)
{
    TarvoAudioProcessor source;
    setAway (source);

    // Compares the whole wrapped bytes, header included, with the expected text wrapped the same
    // way.
    EXPECT_EQ (bytesOf (stateOf (source)), SavedStateBytes::ofText (todaysAwayText))
        << "every project saved so far holds this form";

    TarvoAudioProcessor restored;
    restore (restored, stateOfText (todaysAwayText));
    EXPECT_EQ (rawBitsOf (restored), rawBitsOf (source));
    EXPECT_EQ (restored.settingsTouched.load(), 1);
}

TEST (ProcessorState, BytesAHostKeepsAfterTheStateArePassedOver)
{
    const auto state = savedAwayState();
    // The host's bytes begin with a nul and hold a PARAM for mix that must not be read. sizeof
    // also keeps the array's own terminating nul.
    const char hostsOwnBytes[] = "\0\x01 host data \xFF\xFE<PARAM id=\"mix\" value=\"1\"/>";
    TarvoAudioProcessor plain;
    restore (plain, state);
    TarvoAudioProcessor followedByHostsBytes;
    // The host's bytes follow the whole state, its nul included.
    restore (followedByHostsBytes, blockOf (bytesOf (state) + std::string (hostsOwnBytes, sizeof (hostsOwnBytes))));

    // Both processors must end with the same bits.
    EXPECT_EQ (rawBitsOf (followedByHostsBytes), rawBitsOf (plain));
}

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// What an earlier build wrote with the away settings after a host had sent
// Threshold C a NaN and Solo D one with its sign bit set, the NaN of 0/0:
// the words its number writer has for them.
const std::string earlierAwayTextAfterNotANumber =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS stateVersion=\"1\">"
    "<PARAM id=\"bypass\" value=\"1.0\"/><PARAM id=\"mix\" value=\"63.0\"/><PARAM id=\"softness\" value=\"91.0\"/>"
    "<PARAM id=\"soloA\" value=\"1.0\"/><PARAM id=\"soloB\" value=\"1.0\"/><PARAM id=\"soloC\" value=\"1.0\"/>"
    "<PARAM id=\"soloD\" value=\"-nan\"/><PARAM id=\"soloE\" value=\"1.0\"/><PARAM id=\"soloF\" value=\"1.0\"/>"
    "<PARAM id=\"soloG\" value=\"1.0\"/><PARAM id=\"soloH\" value=\"1.0\"/><PARAM id=\"threshA\" value=\"2.5\"/>"
    "<PARAM id=\"threshB\" value=\"-2.200000047683716\"/><PARAM id=\"threshC\" value=\"nan\"/>"
    "<PARAM id=\"threshD\" value=\"1.099999904632568\"/><PARAM id=\"threshE\" value=\"3.0\"/>"
    "<PARAM id=\"threshF\" value=\"-0.3999998569488525\"/><PARAM id=\"threshG\" value=\"0.0\"/>"
    "<PARAM id=\"threshH\" value=\"-1.699999928474426\"/><PARAM id=\"threshold\" value=\"-7.300000190734863\"/>"
    "</PARAMETERS>";
} // namespace

// A host can send any parameter a value that is not a number, of either
// sign. The sound keeps the value the parameter had, and so must the state
// saved after it.
TEST (ProcessorState, AStateSavedAfterNotANumberHoldsTheValuesTheSoundUses)
{
    for (const char* id : ParameterIds::all)
    {
        // Each id is sent both the NaN and its negation, whose sign bit is set.
        for (const float sentValue : { notANumber, -notANumber })
        {
            SCOPED_TRACE (std::string (id) + (std::signbit (sentValue) ? " -nan" : " nan"));
            TarvoAudioProcessor source;
            setAway (source);
            // Passed straight in as a normalised value, the way a host sends it, without set's
            // conversion.
            source.parameters.getParameter (id)->setValueNotifyingHost (sentValue);

            TarvoAudioProcessor restored;
            restore (restored, stateOf (source));
            // With an empty kept list, every away value must come back, including the one that was
            // sent a NaN.
            expectAwaySettingsKeeping (restored, {}, {});
        }
    }
}

// Projects saved that way exist: each such parameter keeps the value it has,
// and every other setting loads.
TEST (ProcessorState, AnEarlierBuildsStateAfterNotANumberLoadsItsOtherSettings)
{
    TarvoAudioProcessor processor;
    // threshC starts at 2, so a kept threshC shows as 2 rather than its away value of -3.
    set (processor, "threshC", 2.0f);
    const auto before = settingsOf (processor);
    restore (processor, stateOfText (earlierAwayTextAfterNotANumber));

    // threshC keeps 2 and soloD its earlier value, while the other eighteen take their away
    // values.
    expectAwaySettingsKeeping (processor, { "threshC", "soloD" }, before);
    // The other settings did load, so the touched count is 1.
    EXPECT_EQ (processor.settingsTouched.load(), 1);
}

namespace
{
struct ChangeCounter : juce::AudioProcessorValueTreeState::Listener
{
    // Counts every change the value tree reports for the parameter it listens to.
    void parameterChanged (const juce::String&, float) override { ++changes; }

    int changes = 0;
};
} // namespace

// Only a damaged or made-up state names a parameter more than once. Each
// change of the softness rebuilds every engine's clipper curves, so a state
// repeating it must cost one change, not one for each time it is named.
TEST (ProcessorState, AParameterNamedManyTimesChangesOnceToItsLastValue)
{
    ChangeCounter softnessChanges;
    TarvoAudioProcessor processor;
    // Listens to softness only.
    processor.parameters.addParameterListener ("softness", &softnessChanges);

    // 500 pairs give 1000 softness elements, the last with the value 90.
    restore (processor, rootAround (repeated ("<PARAM id=\"softness\" value=\"10\"/><PARAM id=\"softness\" value=\"90\"/>", 500)));

    EXPECT_EQ (softnessChanges.changes, 1);
    EXPECT_EQ (valueOf (processor, "softness"), 90.0f);
    // The listener is removed before the processor goes out of scope.
    processor.parameters.removeParameterListener ("softness", &softnessChanges);
}
