/*
 * Tests SavedStateReader, which takes the bytes of a saved state and gives either each value of a
 * known parameter in document order, or nothing at all. One reader built with three parameter
 * ranges serves every case; text cases are wrapped by SavedStateBytes into the header-and-text
 * layout, while wrapper cases build the bytes themselves to test the header, the declared length
 * and the closing NUL. Accepted cases list the expected parameter index and value pairs; refused
 * cases cover the document's structure, the syntax of numbers and the UTF-8 encoding. Two further
 * tests compare its numbers with JUCE's own reading, one of them under a decimal-comma locale.
 */
#include "CaseNames.h"
#include "SavedStateBytes.h"
#include "SavedStateReader.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Expected = std::vector<std::pair<std::size_t, double>>;

// The largest finite float, so any finite float is within range for "any".
constexpr float widest = std::numeric_limits<float>::max();

// Two parameters with ranges of their own, and one that takes any float,
// for reading numbers as they stand.
const SavedStateReader reader ({ { "gain", -10.0f, 10.0f }, { "mix", 0.0f, 100.0f }, { "any", -widest, widest } });

// Passes the size explicitly, so the reader sees every byte, NULs included.
std::optional<std::vector<SavedStateReader::Value>> readBytes (const std::string& bytes)
{
    return reader.read (bytes.data(), bytes.size());
}

std::optional<std::vector<SavedStateReader::Value>> readText (const std::string& text)
{
    return readBytes (SavedStateBytes::ofText (text));
}

// A root with version 1 around the given children.
std::string rootAround (const std::string& children)
{
    return "<PARAMETERS stateVersion=\"1\">" + children + "</PARAMETERS>";
}

std::string withGain (const std::string& value)
{
    return rootAround ("<PARAM id=\"gain\" value=\"" + value + "\"/>");
}

// Each value as the float the reader gives and the parameter it belongs to.
void expectValues (const std::optional<std::vector<SavedStateReader::Value>>& values, const Expected& expected)
{
    // On failure ASSERT returns from this helper only; the calling test then ends with nothing
    // further checked.
    ASSERT_TRUE (values.has_value());
    ASSERT_EQ (values->size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ ((*values)[i].parameter, expected[i].first) << "value " << i;
        EXPECT_EQ ((*values)[i].value, static_cast<float> (expected[i].second)) << "value " << i;
    }
}

struct AcceptedCase
{
    const char* name;
    std::string text;
    Expected values;
};

void PrintTo (const AcceptedCase& acceptedCase, std::ostream* stream)
{
    *stream << acceptedCase.name;
}

class AcceptedStateText : public ::testing::TestWithParam<AcceptedCase>
{
};

struct RefusedCase
{
    const char* name;
    std::string text;
};

void PrintTo (const RefusedCase& refusedCase, std::ostream* stream)
{
    *stream << refusedCase.name;
}

class RefusedStateText : public ::testing::TestWithParam<RefusedCase>
{
};

// Count empty attributes named a0, a1 and so on; 32 is accepted and 33 refused, so 32 is the most
// an element may have.
std::string attributes (int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";

    return text;
}
} // namespace

TEST_P (AcceptedStateText, GivesItsValuesInOrder)
{
    expectValues (readText (GetParam().text), GetParam().values);
}

// Unknown elements, unknown or differently cased ids, a PARAM without an id and lowercase nan
// values are skipped rather than refused; in the number forms 1e-310 reads as 0 and 4 with leading
// zeros as 4.
INSTANTIATE_TEST_SUITE_P (
    Forms, AcceptedStateText,
    ::testing::Values (
        AcceptedCase { "AsJuceWritesIt",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS stateVersion=\"1\"><PARAM id=\"gain\" "
                       "value=\"-1.600000023841858\"/><PARAM id=\"mix\" value=\"25.0\"/></PARAMETERS>",
                       { { 0, -1.600000023841858 }, { 1, 25.0 } } },
        AcceptedCase { "WithoutADeclaration", withGain ("2.0"), { { 0, 2.0 } } },
        AcceptedCase { "WhiteSpaceBetweenTokens",
                       "\r\n\t<?xml version=\"1.0\"?>\n<PARAMETERS\tstateVersion = \"1\" >\n  <PARAM id=\"gain\"\r\n "
                       "value=\"2\" />\n  <PARAM id=\"mix\" value=\"3\" >\t</PARAM >\n</PARAMETERS >\n",
                       { { 0, 2.0 }, { 1, 3.0 } } },
        AcceptedCase { "ClosedRootHoldingNothing", "<PARAMETERS stateVersion=\"1\"/>", {} },
        AcceptedCase { "NewerVersionWithMoreThanThisOneKnows",
                       "<PARAMETERS layout=\"wide\" stateVersion=\"12\"><METERS scale=\"wide\"/><PARAM id=\"ceiling\" "
                       "value=\"12345\"/><PARAM value=\"3\"/><GROUP></GROUP><PARAM id=\"mix\" value=\"7\"/></PARAMETERS>",
                       { { 1, 7.0 } } },
        AcceptedCase { "UnknownParameterWhateverItsValue", rootAround ("<PARAM id=\"Gain\" value=\"nan\"/>"), {} },
        AcceptedCase { "RepeatedParameterInTheOrderGiven",
                       rootAround ("<PARAM id=\"mix\" value=\"1\"/><PARAM id=\"gain\" value=\"2\"/><PARAM id=\"mix\" value=\"3\"/>"),
                       { { 1, 1.0 }, { 0, 2.0 }, { 1, 3.0 } } },
        AcceptedCase { "NotANumberAsAnEarlierBuildWroteIt",
                       rootAround ("<PARAM id=\"gain\" value=\"nan\"/><PARAM id=\"mix\" value=\"-nan\"/>"
                                   "<PARAM id=\"any\" value=\" nan \"/><PARAM id=\"mix\" value=\"7\"/>"),
                       { { 1, 7.0 } } },
        AcceptedCase { "ValueTextAsItStands", rootAround ("<METERS label=\"a > b &amp; c\"/>"), {} },
        AcceptedCase { "Utf8OfEveryLengthInAValue",
                       rootAround ("<METERS label=\"\xC2\xA9 \xE2\x82\xAC \xEF\xBF\xBF \xF0\x9F\x8E\x9A \xF4\x8F\xBF\xBF\"/>"),
                       {} },
        AcceptedCase { "AsManyAttributesAsAnElementMayHave", rootAround ("<METERS" + attributes (32) + "/>"), {} },
        AcceptedCase { "NumberForms",
                       rootAround ("<PARAM id=\"any\" value=\"5.960464477539063e-8\"/><PARAM id=\"any\" value=\"-0\"/>"
                                   "<PARAM id=\"any\" value=\"+2\"/><PARAM id=\"any\" value=\".5\"/>"
                                   "<PARAM id=\"any\" value=\"5.\"/><PARAM id=\"any\" value=\"1E1\"/>"
                                   "<PARAM id=\"any\" value=\"2.5e+1\"/><PARAM id=\"any\" value=\" \t\n\v\f\r3 \"/>"
                                   "<PARAM id=\"any\" value=\"0000000000000000000000000000000000004\"/>"
                                   "<PARAM id=\"any\" value=\"3.4028234663852886e38\"/>"
                                   "<PARAM id=\"any\" value=\"1e-310\"/>"),
                       { { 2, 5.960464477539063e-8 }, { 2, -0.0 }, { 2, 2.0 }, { 2, 0.5 }, { 2, 5.0 }, { 2, 10.0 },
                         { 2, 25.0 }, { 2, 3.0 }, { 2, 4.0 }, { 2, 3.4028234663852886e38 }, { 2, 0.0 } } },
        AcceptedCase { "EndsOfTheRange", rootAround ("<PARAM id=\"gain\" value=\"-10\"/><PARAM id=\"gain\" value=\"10.0\"/>"),
                       { { 0, -10.0 }, { 0, 10.0 } } }),
    caseName<AcceptedCase>);

// A refused state gives no value at all, not the values read before the fault.
TEST_P (RefusedStateText, IsRefusedWhole)
{
    EXPECT_FALSE (readText (GetParam().text).has_value());
}

// The root must be exactly PARAMETERS with one stateVersion of plain digits, above zero and within
// an int; only the leading declaration, elements at most two levels deep and double-quoted
// attributes may appear.
INSTANTIATE_TEST_SUITE_P (
    Structure, RefusedStateText,
    ::testing::Values (
        RefusedCase { "NothingButWhiteSpace", " \n" },
        RefusedCase { "OnlyADeclaration", "<?xml version=\"1.0\"?>" },
        RefusedCase { "DeclarationCutShort", "<?xml version=\"1.0\" <PARAMETERS stateVersion=\"1\"/>" },
        RefusedCase { "ProcessingInstruction", "<?xml-stylesheet href=\"a\"?><PARAMETERS stateVersion=\"1\"/>" },
        RefusedCase { "ProcessingInstructionInside", rootAround ("<?pi x?>") },
        RefusedCase { "Doctype", "<!DOCTYPE PARAMETERS><PARAMETERS stateVersion=\"1\"/>" },
        RefusedCase { "Comment", rootAround ("<!-- x -->") },
        RefusedCase { "Cdata", rootAround ("<![CDATA[x]]>") },
        RefusedCase { "TextInTheRoot", rootAround ("x") },
        RefusedCase { "TextInAParameter", rootAround ("<PARAM id=\"mix\" value=\"5\">x</PARAM>") },
        RefusedCase { "ThirdLevel", rootAround ("<METERS><X/></METERS>") },
        RefusedCase { "MismatchedEndTag", rootAround ("<PARAM id=\"mix\" value=\"5\"></PARAMS>") },
        RefusedCase { "MismatchedRootEndTag", "<PARAMETERS stateVersion=\"1\"></PARAMETER>" },
        RefusedCase { "RootNeverClosed", "<PARAMETERS stateVersion=\"1\"><PARAM id=\"mix\" value=\"5\"/>" },
        RefusedCase { "TagNeverClosed", "<PARAMETERS stateVersion=\"1\"><PARAM id=\"mix\" value=\"5\"" },
        RefusedCase { "ValueNeverClosed", "<PARAMETERS stateVersion=\"1\"><PARAM id=\"mix\" value=\"5/></PARAMETERS>" },
        RefusedCase { "SingleQuotes", rootAround ("<PARAM id='mix' value='5'/>") },
        RefusedCase { "UnquotedValue", rootAround ("<PARAM id=mix value=5/>") },
        RefusedCase { "AttributeWithoutAValue", rootAround ("<PARAM id=\"mix\" value/>") },
        RefusedCase { "AttributesWithoutSpaceBetween", rootAround ("<PARAM id=\"mix\"value=\"5\"/>") },
        RefusedCase { "DuplicateAttribute", rootAround ("<PARAM id=\"mix\" value=\"5\" value=\"6\"/>") },
        RefusedCase { "DuplicateVersion", "<PARAMETERS stateVersion=\"1\" stateVersion=\"2\"/>" },
        RefusedCase { "MoreAttributesThanAnElementMayHave", rootAround ("<METERS" + attributes (33) + "/>") },
        RefusedCase { "LessThanInAValue", rootAround ("<METERS label=\"a<b\"/>") },
        RefusedCase { "SpaceAfterTheOpeningBracket", rootAround ("< PARAM id=\"mix\" value=\"5\"/>") },
        RefusedCase { "NameStartingWithADigit", rootAround ("<1PARAM/>") },
        RefusedCase { "NonAsciiName", rootAround ("<PAR\xC3\x84M/>") },
        RefusedCase { "TwoRoots", "<PARAMETERS stateVersion=\"1\"/><PARAMETERS stateVersion=\"1\"/>" },
        RefusedCase { "TextAfterTheRoot", "<PARAMETERS stateVersion=\"1\"/>x" },
        RefusedCase { "AnotherRoot", "<OTHER stateVersion=\"1\"/>" },
        RefusedCase { "RootInAnotherCase", "<parameters stateVersion=\"1\"/>" },
        RefusedCase { "NoVersion", "<PARAMETERS/>" },
        RefusedCase { "VersionZero", "<PARAMETERS stateVersion=\"0\"/>" },
        RefusedCase { "NegativeVersion", "<PARAMETERS stateVersion=\"-1\"/>" },
        RefusedCase { "SignedVersion", "<PARAMETERS stateVersion=\"+1\"/>" },
        RefusedCase { "FractionalVersion", "<PARAMETERS stateVersion=\"1.0\"/>" },
        RefusedCase { "VersionWithText", "<PARAMETERS stateVersion=\"1x\"/>" },
        RefusedCase { "EmptyVersion", "<PARAMETERS stateVersion=\"\"/>" },
        RefusedCase { "VersionBeyondEveryInt", "<PARAMETERS stateVersion=\"99999999999999999999\"/>" },
        RefusedCase { "KnownParameterWithoutAValue", rootAround ("<PARAM id=\"mix\"/>") }),
    caseName<RefusedCase>);

// Each of these would be an acceptable value but for the one fault it has.
INSTANTIATE_TEST_SUITE_P (
    Numbers, RefusedStateText,
    ::testing::Values (
        RefusedCase { "Empty", withGain ("") },
        RefusedCase { "OnlyWhiteSpace", withGain (" ") },
        RefusedCase { "NotANumberInCapitals", withGain ("NaN") },
        RefusedCase { "NotANumberWithAPlus", withGain ("+nan") },
        RefusedCase { "NotANumberWithAPayload", withGain ("nan(1)") },
        RefusedCase { "Infinite", withGain ("inf") },
        RefusedCase { "NegativeInfinite", withGain ("-inf") },
        RefusedCase { "Hexadecimal", withGain ("0x1p1") },
        RefusedCase { "DecimalComma", withGain ("1,5") },
        RefusedCase { "TrailingText", withGain ("1.5dB") },
        RefusedCase { "TwoNumbers", withGain ("1 2") },
        RefusedCase { "OnlyAnExponent", withGain ("e5") },
        RefusedCase { "OnlyAPoint", withGain (".") },
        RefusedCase { "OnlyASign", withGain ("-") },
        RefusedCase { "ExponentWithoutDigits", withGain ("1e") },
        RefusedCase { "ExponentWithOnlyASign", withGain ("1e+") },
        RefusedCase { "TwoSigns", withGain ("+-1") },
        RefusedCase { "TwoPoints", withGain ("1..2") },
        RefusedCase { "FractionalExponent", withGain ("1e5.5") },
        RefusedCase { "Entity", withGain ("&#49;") },
        RefusedCase { "ArabicIndicDigit", withGain ("\xD9\xA1") },
        RefusedCase { "ExponentBeyondEveryUnsignedInt", withGain ("1e4294967296") },
        RefusedCase { "ExponentBeyondEverySignedInt", withGain ("1e2147483648") },
        RefusedCase { "TinyExponentBeyondEveryInt", withGain ("1e-4294967296") },
        RefusedCase { "TooLargeForADouble", withGain ("1e400") },
        RefusedCase { "TooSmallForADouble", withGain ("1e-400") },
        RefusedCase { "JustAboveTheRange", withGain ("10.000001") },
        RefusedCase { "JustBelowTheRange", withGain ("-10.000001") },
        RefusedCase { "BeyondSinglePrecision", rootAround ("<PARAM id=\"any\" value=\"1e39\"/>") }),
    caseName<RefusedCase>);

// Each sequence in the value of an attribute nobody reads, so nothing but
// its encoding can refuse the state.
INSTANTIATE_TEST_SUITE_P (
    Utf8, RefusedStateText,
    ::testing::Values (
        RefusedCase { "OverlongTwoBytes", rootAround ("<METERS label=\"\xC0\xAF\"/>") },
        RefusedCase { "OverlongThreeBytes", rootAround ("<METERS label=\"\xE0\x80\xAF\"/>") },
        RefusedCase { "OverlongFourBytes", rootAround ("<METERS label=\"\xF0\x80\x80\xAF\"/>") },
        RefusedCase { "Surrogate", rootAround ("<METERS label=\"\xED\xA0\x80\"/>") },
        RefusedCase { "BeyondTheLastCodePoint", rootAround ("<METERS label=\"\xF4\x90\x80\x80\"/>") },
        RefusedCase { "FiveByteLead", rootAround ("<METERS label=\"\xF8\x88\x80\x80\x80\"/>") },
        RefusedCase { "LoneContinuation", rootAround ("<METERS label=\"\x80\"/>") },
        RefusedCase { "LeadWithoutContinuation", rootAround ("<METERS label=\"\xC2 \"/>") },
        RefusedCase { "SequenceCutShort", rootAround ("<METERS label=\"\xF0\x9F\x8E\"/>") },
        RefusedCase { "ByteFF", rootAround ("<METERS label=\"\xFF\"/>") }),
    caseName<RefusedCase>);

namespace
{
// Its single value, mix at 40, is what every accepted wrapper case expects.
const std::string validText = rootAround ("<PARAM id=\"mix\" value=\"40\"/>");

struct WrapperCase
{
    const char* name;
    std::string bytes;
    // Whether the bytes should give mix at 40 or nothing.
    bool accepted;
};

void PrintTo (const WrapperCase& wrapperCase, std::ostream* stream)
{
    *stream << wrapperCase.name;
}

class StateWrapper : public ::testing::TestWithParam<WrapperCase>
{
};

std::string withLength (std::uint32_t declaredLength, const std::string& rest)
{
    return SavedStateBytes::withDeclaredLength (declaredLength, rest);
}

// The text's length without the closing NUL.
const auto validLength = static_cast<std::uint32_t> (validText.size());
} // namespace

// Each state is held in a buffer of exactly its size, so a read past its
// end shows in a sanitizer build.
TEST_P (StateWrapper, IsReadOnlyWithinItsDeclaredText)
{
    // Copied into a vector of exactly the state's size, so no byte after it belongs to the buffer.
    const std::vector<char> exact (GetParam().bytes.begin(), GetParam().bytes.end());
    // An empty state is passed as a null pointer with size zero.
    const auto values = reader.read (exact.empty() ? nullptr : exact.data(), exact.size());

    if (GetParam().accepted)
        expectValues (values, { { 1, 40.0 } });
    else
        EXPECT_FALSE (values.has_value());
}

// The declared length bounds the text: bytes after it are ignored, and a NUL within it ends the
// text, accepted only when the whole document comes before that NUL; a length of zero, or one past
// the bytes present, is refused, as is a UTF-8 sequence left incomplete at the end.
INSTANTIATE_TEST_SUITE_P (
    Bytes, StateWrapper,
    ::testing::Values (
        WrapperCase { "AsThePlugInWritesIt", SavedStateBytes::ofText (validText), true },
        WrapperCase { "WithAHostsBytesAfterIt", SavedStateBytes::ofText (validText) + "\x01host\xFF</PARAMETERS>", true },
        WrapperCase { "WithoutTheClosingNul", withLength (validLength, validText), true },
        WrapperCase { "CutAtANulInsideTheDeclaredText",
                      withLength (validLength + 9, validText + std::string ("\0garbage\xFF", 9)), true },
        WrapperCase { "Nothing", "", false },
        WrapperCase { "OnlyTheHeader", withLength (0, ""), false },
        WrapperCase { "DeclaringNoText", withLength (0, validText + '\0'), false },
        WrapperCase { "DeclaringOneByteMoreThanFollows", withLength (validLength + 1, validText), false },
        WrapperCase { "DeclaringAllOnes", withLength (0xffffffffu, validText + '\0'), false },
        WrapperCase { "CutByANulInsideTheText", withLength (validLength, validText.substr (0, 20) + '\0' + validText.substr (21)), false },
        WrapperCase { "AnotherMagic", "\x56\x43\x32\x22" + SavedStateBytes::ofText (validText).substr (4), false },
        WrapperCase { "Utf8CutShortAtTheVeryEnd", withLength (validLength + 1, validText + "\xF0"), false },
        WrapperCase { "LeadByteAtTheVeryEnd", withLength (1, "\xE2"), false }),
    caseName<WrapperCase>);

// A null pointer is refused even with a non-zero size.
TEST (SavedStateReader, NoDataIsRefused)
{
    EXPECT_FALSE (reader.read (nullptr, 100).has_value());
}

// Every number JUCE's writer produces reads as JUCE's own number reader read
// it, down to the last bit of the float the parameter takes.
TEST (SavedStateReader, NumbersAsJuceWritesThemReadAsJuceReadThem)
{
    // A fixed seed gives the same 20000 values on every run.
    juce::Random random (4242);

    for (int round = 0; round < 20000; ++round)
    {
        // nextInt (80) gives 0 to 79, so the magnitude runs from 10^-45 to 10^34.
        const double magnitude = std::pow (10.0, random.nextInt (80) - 45);
        const double anyValue = (random.nextDouble() * 2.0 - 1.0) * magnitude;

        // The parameter tree holds floats, so most of what it writes is a float's value.
        const double value = round % 2 == 0 ? anyValue : static_cast<double> (static_cast<float> (anyValue));
        // setAttribute with a double formats the number as JUCE writes it in a state, and
        // getStringAttribute returns that text.
        juce::XmlElement element ("PARAM");
        element.setAttribute ("value", value);
        const auto text = element.getStringAttribute ("value");

        const auto values = readText (rootAround ("<PARAM id=\"any\" value=\"" + text.toStdString() + "\"/>"));
        // JUCE's reading: the text parsed as a double, then narrowed to float.
        const auto jucesFloat = static_cast<float> (text.getDoubleValue());

        ASSERT_TRUE (values.has_value() && values->size() == 1) << text;
        std::uint32_t ours = 0;
        std::uint32_t juces = 0;
        // Comparing bits rather than floats tells -0 from 0.
        std::memcpy (&ours, &values->front().value, sizeof (ours));
        std::memcpy (&juces, &jucesFloat, sizeof (juces));
        ASSERT_EQ (ours, juces) << text;
    }
}

namespace
{
// A locale with a decimal comma: an installed one, or else one compiled here
// from the system's locale sources into a folder of the test's own.
bool useDecimalCommaLocale()
{
    // Tries installed locales with a decimal comma first; setlocale returns null for one that is
    // not installed.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
            return true;

    // Otherwise localedef compiles de_DE in UTF-8 into a folder under the test's temporary
    // directory, its output discarded.
    const auto folder = ::testing::TempDir() + "tarvo-comma-locale";
    const auto compile = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";

    // Failing to create the folder or compile the locale makes the test skip.
    if (std::system (("mkdir -p " + folder).c_str()) != 0 || std::system (compile.c_str()) != 0)
        return false;

    // LOCPATH makes glibc's setlocale look for locales in that folder.
    setenv ("LOCPATH", folder.c_str(), 1);
    return std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}
} // namespace

// A host may set a decimal comma for the whole process; the state must read
// the same.
TEST (SavedStateReader, ReadsTheSameUnderADecimalCommaLocale)
{
    // The name is copied, since the next setlocale call may overwrite the string it returns.
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);

    if (! useDecimalCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma could be installed or compiled";

    // Confirms the locale really uses a decimal comma before reading.
    ASSERT_EQ (std::string (std::localeconv()->decimal_point), ",");
    const auto values = readText (withGain ("-1.600000023841858"));
    // The previous locale is restored before expectValues, so its assertions cannot leave the
    // comma locale in force.
    std::setlocale (LC_NUMERIC, previous.c_str());
    unsetenv ("LOCPATH");

    expectValues (values, { { 0, -1.600000023841858 } });
}
