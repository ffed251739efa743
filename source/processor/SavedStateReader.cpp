#include "SavedStateReader.h"

#include "StrictText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace
{
using Parameters = std::vector<SavedStateReader::Parameter>;
using Values = std::vector<SavedStateReader::Value>;

// JUCE's copyXmlToBinary starts the block with this magic and the length of
// the text, both little-endian; the text and a closing NUL follow.
constexpr std::uint32_t stateMagic = 0x21324356;
constexpr std::size_t headerSize = 8;

// Far more than any element of ours carries (the root one, a parameter two),
// leaving a later version room, while the check for duplicates stays cheap.
constexpr std::size_t maximumAttributes = 32;

constexpr std::string_view parameterTag = "PARAM";

std::uint32_t littleEndianWord (const unsigned char* bytes)
{
    return static_cast<std::uint32_t> (bytes[0]) | static_cast<std::uint32_t> (bytes[1]) << 8u
         | static_cast<std::uint32_t> (bytes[2]) << 16u | static_cast<std::uint32_t> (bytes[3]) << 24u;
}

// The text inside the wrapper. A host's own wrapper may keep bytes of its
// own after the declared text, so those are passed over.
std::optional<std::string_view> wrappedText (const unsigned char* bytes, std::size_t size)
{
    if (size <= headerSize || littleEndianWord (bytes) != stateMagic)
        return std::nullopt;

    const std::uint32_t declaredLength = littleEndianWord (bytes + 4);

    if (declaredLength == 0 || declaredLength > size - headerSize)
        return std::nullopt;

    const std::string_view whole (reinterpret_cast<const char*> (bytes + headerSize), declaredLength);
    return whole.substr (0, whole.find ('\0'));
}

// The white space JUCE's String::trim took off a value before reading it.
bool isWhitespaceAroundValue (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed (std::string_view text)
{
    while (! text.empty() && isWhitespaceAroundValue (text.front()))
        text.remove_prefix (1);

    while (! text.empty() && isWhitespaceAroundValue (text.back()))
        text.remove_suffix (1);

    return text;
}

// The words JUCE's number writer gives a NaN of either sign. An earlier build
// wrote them for a parameter a host had sent one; it never held an infinity,
// which the parameter's range turns into one of its ends.
bool isNotANumberWord (std::string_view text)
{
    text = trimmed (text);
    return text == "nan" || text == "-nan";
}

struct Attribute
{
    std::string_view name;
    std::string_view value;
};

// An element's start tag: its name, its attributes and whether it is
// written closed, as <X .../>.
struct StartTag
{
    std::string_view name;
    std::array<Attribute, maximumAttributes> attributes {};
    std::size_t numAttributes = 0;
    bool closed = false;

    std::optional<std::string_view> attribute (std::string_view attributeName) const
    {
        for (std::size_t i = 0; i < numAttributes; ++i)
            if (attributes[i].name == attributeName)
                return attributes[i].value;

        return std::nullopt;
    }

    bool add (Attribute newAttribute)
    {
        if (numAttributes == maximumAttributes || attribute (newAttribute.name).has_value())
            return false;

        attributes[numAttributes++] = newAttribute;
        return true;
    }
};

bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameCharacter (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isXmlWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Walks the subset of XML that JUCE's writer produces, token by token, never
// past the end of the text.
class FlatXmlScanner
{
public:
    explicit FlatXmlScanner (std::string_view textToScan) : text (textToScan) {}

    bool atEnd() const { return position == text.size(); }

    bool skipWhitespace()
    {
        const auto start = position;

        while (position < text.size() && isXmlWhitespace (text[position]))
            ++position;

        return position > start;
    }

    bool skip (std::string_view expected)
    {
        if (text.compare (position, expected.size(), expected) != 0)
            return false;

        position += expected.size();
        return true;
    }

    bool atEndTag() const { return text.compare (position, 2, "</") == 0; }

    // The declaration JUCE writes first, <?xml version="1.0" encoding="UTF-8"?>,
    // is passed over; only one that is cut short is refused.
    bool skipOptionalDeclaration()
    {
        if (! skip ("<?xml"))
            return true;

        const auto end = text.find ("?>", position);

        if (! skipWhitespace() || end == std::string_view::npos)
            return false;

        position = end + 2;
        return true;
    }

    bool readStartTag (StartTag& tag)
    {
        if (! skip ("<"))
            return false;

        tag.name = readName();

        if (tag.name.empty())
            return false;

        for (;;)
        {
            const bool spaced = skipWhitespace();

            if (skip ("/>"))
            {
                tag.closed = true;
                return true;
            }

            if (skip (">"))
                return true;

            if (! spaced || ! readAttribute (tag))
                return false;
        }
    }

    bool readEndTag (std::string_view name)
    {
        if (! skip ("</") || readName() != name)
            return false;

        skipWhitespace();
        return skip (">");
    }

private:
    std::string_view readName()
    {
        const auto start = position;

        if (position < text.size() && isNameStart (text[position]))
            while (position < text.size() && isNameCharacter (text[position]))
                ++position;

        return text.substr (start, position - start);
    }

    // A value is taken as it stands: the ids and numbers of our state never
    // hold an entity.
    bool readAttribute (StartTag& tag)
    {
        const auto name = readName();
        skipWhitespace();

        if (name.empty() || ! skip ("="))
            return false;

        skipWhitespace();

        if (! skip ("\""))
            return false;

        const auto end = text.find ('"', position);

        if (end == std::string_view::npos)
            return false;

        const auto value = text.substr (position, end - position);
        position = end + 1;
        return value.find ('<') == std::string_view::npos && tag.add ({ name, value });
    }

    std::string_view text;
    std::size_t position = 0;
};

// Any version of our own state is taken, older or newer, that is a whole
// number from 1 up to the largest an int holds (2147483647): a version
// beyond that is no state any build can have written, and is refused whole.
bool hasOurVersion (const StartTag& root)
{
    const auto text = root.attribute (SavedStateReader::versionAttribute);
    const auto version = text.has_value() ? StrictText::readDigits (*text) : std::nullopt;
    return version.has_value() && *version >= 1;
}

// A parameter element with an id we know gives its value; one whose value is
// neither a finite number within the parameter's range nor the word for a
// NaN spoils the whole state. The NaN carries no setting, so it is passed
// over and the parameter keeps the value it has.
bool takeParameter (const StartTag& element, const Parameters& parameters, Values& values)
{
    const auto id = element.attribute ("id");

    if (! id.has_value())
        return true;

    const auto known = std::find_if (parameters.begin(), parameters.end(),
                                     [&id] (const SavedStateReader::Parameter& parameter) { return parameter.id == *id; });

    if (known == parameters.end())
        return true;

    const auto text = element.attribute ("value");

    if (text.has_value() && isNotANumberWord (*text))
        return true;

    const auto number = text.has_value() ? StrictText::readDecimal (trimmed (*text)) : std::nullopt;

    // Written so that a NaN, had one come through, would fail it too.
    if (! number.has_value() || ! (*number >= known->start && *number <= known->end))
        return false;

    values.push_back ({ static_cast<std::size_t> (known - parameters.begin()), static_cast<float> (*number) });
    return true;
}

// The root's children are elements with nothing inside them but white space;
// our state nests no deeper.
bool readChildren (FlatXmlScanner& scanner, std::string_view rootName, const Parameters& parameters, Values& values)
{
    for (;;)
    {
        scanner.skipWhitespace();

        if (scanner.atEndTag())
            return scanner.readEndTag (rootName);

        StartTag child;

        if (! scanner.readStartTag (child))
            return false;

        if (! child.closed)
        {
            scanner.skipWhitespace();

            if (! scanner.readEndTag (child.name))
                return false;
        }

        if (child.name == parameterTag && ! takeParameter (child, parameters, values))
            return false;
    }
}

std::optional<Values> readDocument (std::string_view text, const Parameters& parameters)
{
    FlatXmlScanner scanner (text);
    scanner.skipWhitespace();

    if (! scanner.skipOptionalDeclaration())
        return std::nullopt;

    scanner.skipWhitespace();
    StartTag root;

    if (! scanner.readStartTag (root) || root.name != SavedStateReader::rootTag || ! hasOurVersion (root))
        return std::nullopt;

    Values values;

    if (! root.closed && ! readChildren (scanner, root.name, parameters, values))
        return std::nullopt;

    scanner.skipWhitespace();

    if (! scanner.atEnd())
        return std::nullopt;

    return values;
}
} // namespace

SavedStateReader::SavedStateReader (std::vector<Parameter> knownParameters) : parameters (std::move (knownParameters))
{
}

std::optional<std::vector<SavedStateReader::Value>> SavedStateReader::read (const void* data, std::size_t size) const
{
    if (data == nullptr)
        return std::nullopt;

    const auto text = wrappedText (static_cast<const unsigned char*> (data), size);

    if (! text.has_value() || ! StrictText::isValidUtf8 (*text))
        return std::nullopt;

    return readDocument (*text, parameters);
}
