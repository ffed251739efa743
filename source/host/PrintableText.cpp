#include "PrintableText.h"

#include "StrictText.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace PrintableText
{
namespace
{
// C0 and C1 controls and DEL, which a terminal acts on instead of showing;
// the line and paragraph separators; and the marks that turn the direction
// of the text around them, which can make one name look like another.
bool isControl (char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0) || codePoint == 0x200e || codePoint == 0x200f
        || (codePoint >= 0x2028 && codePoint <= 0x202e) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void appendByteEscape (std::string& text, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    text += "\\x";
    text += digits[byte >> 4u];
    text += digits[byte & 0x0fu];
}

void appendEscape (std::string& text, std::string_view bytes)
{
    if (bytes == "\n")
        text += "\\n";
    else if (bytes == "\t")
        text += "\\t";
    else if (bytes == "\r")
        text += "\\r";
    else
        for (const auto byte : bytes)
            appendByteEscape (text, static_cast<unsigned char> (byte));
}
} // namespace

juce::String escaped (std::string_view bytes)
{
    std::string text;

    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto character = StrictText::utf8CharacterAt (bytes, i);
        const auto length = character.has_value() ? character->length : 1;
        const auto sequence = bytes.substr (i, length);

        if (! character.has_value() || isControl (character->codePoint))
            appendEscape (text, sequence);
        else if (sequence == "\\")
            text += "\\\\";
        else
            text += sequence;

        i += length;
    }

    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::String path (const std::string& bytes)
{
    if (! bytes.empty() && bytes[0] == '/')
        return escaped (bytes);

    const std::unique_ptr<char, decltype (&std::free)> workingFolder (getcwd (nullptr, 0), &std::free);

    if (workingFolder == nullptr)
        return escaped (bytes);

    const std::string folder (workingFolder.get());
    return escaped (folder == "/" ? folder + bytes : folder + "/" + bytes);
}
} // namespace PrintableText
