/*
 * Reads text from outside strictly. utf8CharacterAt checks one sequence by its lead byte, its
 * continuation bytes and the code point they give, and isValidUtf8 steps through the text one
 * sequence at a time. readDecimal and readDigits first match the whole text against a fixed shape,
 * then hand it to std::from_chars through wholeTextAs, which must use up every character. No step
 * depends on the locale.
 */
#include "StrictText.h"

#include <charconv>
#include <system_error>

namespace StrictText
{
namespace
{
// The byte count a lead byte announces, the code-point bits it carries, and the smallest code
// point that length may encode; anything below that is an overlong form.
struct Utf8Form
{
    std::size_t length;
    unsigned char leadBits;
    char32_t smallest;
};

// Continuation bytes (10xxxxxx) and leads of 0xf8 and above match no mask, so they give nothing.
std::optional<Utf8Form> formLedBy (unsigned char lead)
{
    if ((lead & 0xe0u) == 0xc0u)
        return Utf8Form { 2, static_cast<unsigned char> (lead & 0x1fu), 0x80 };

    if ((lead & 0xf0u) == 0xe0u)
        return Utf8Form { 3, static_cast<unsigned char> (lead & 0x0fu), 0x800 };

    if ((lead & 0xf8u) == 0xf0u)
        return Utf8Form { 4, static_cast<unsigned char> (lead & 0x07u), 0x10000 };

    return std::nullopt;
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

std::size_t digitsFrom (std::string_view text, std::size_t position)
{
    std::size_t count = 0;

    // The bound is tested before the character, so no read passes the end; a position at or past
    // the end counts zero digits.
    while (position + count < text.size() && isDigit (text[position + count]))
        ++count;

    return count;
}

// An optional sign, digits with an optional fraction, an optional exponent:
// the forms JUCE writes ("0.0", "-1.600000023841858", "5.960464477539063e-8")
// and the plain ones a person might type. No inf, nan or hexadecimal.
bool isDecimalNumber (std::string_view text)
{
    std::size_t position = 0;

    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        ++position;

    std::size_t mantissaDigits = digitsFrom (text, position);
    position += mantissaDigits;

    // "1." and ".5" both pass: either side of the point may be empty, as long as the two together
    // hold a digit.
    if (position < text.size() && text[position] == '.')
    {
        const auto fractionDigits = digitsFrom (text, position + 1);
        mantissaDigits += fractionDigits;
        position += 1 + fractionDigits;
    }

    if (mantissaDigits == 0)
        return false;

    if (position < text.size() && (text[position] == 'e' || text[position] == 'E'))
    {
        ++position;

        if (position < text.size() && (text[position] == '+' || text[position] == '-'))
            ++position;

        const auto exponentDigits = digitsFrom (text, position);

        if (exponentDigits == 0)
            return false;

        position += exponentDigits;
    }

    return position == text.size();
}

// The whole text as one number, or nothing when any of it is left over or
// the number does not fit the type.
template <typename Number>
std::optional<Number> wholeTextAs (std::string_view text)
{
    Number value {};
    const char* const end = text.data() + text.size();
    // from_chars reports out of range for a value the type cannot hold, so such a value gives
    // nothing.
    const auto [stop, error] = std::from_chars (text.data(), end, value);

    if (error != std::errc() || stop != end)
        return std::nullopt;

    return value;
}
} // namespace

std::optional<Utf8Character> utf8CharacterAt (std::string_view text, std::size_t position)
{
    // The caller must pass a position below text.size(); this byte is read unchecked.
    const auto lead = static_cast<unsigned char> (text[position]);

    if (lead < 0x80u)
        return Utf8Character { 1, lead };

    const auto form = formLedBy (lead);

    // position is below size, so the subtraction cannot wrap. A three-byte lead in the last byte
    // gives 3 > 1 and is refused.
    if (! form.has_value() || form->length > text.size() - position)
        return std::nullopt;

    char32_t codePoint = form->leadBits;

    for (std::size_t k = 1; k < form->length; ++k)
    {
        const auto next = static_cast<unsigned char> (text[position + k]);

        if ((next & 0xc0u) != 0x80u)
            return std::nullopt;

        codePoint = (codePoint << 6u) | (next & 0x3fu);
    }

    // For example, C0 80 decodes to 0, which is below 0x80 and so refused as overlong.
    if (codePoint < form->smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return std::nullopt;

    return Utf8Character { form->length, codePoint };
}

bool isValidUtf8 (std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto character = utf8CharacterAt (text, i);

        if (! character.has_value())
            return false;

        i += character->length;
    }

    return true;
}

std::optional<double> readDecimal (std::string_view text)
{
    if (! isDecimalNumber (text))
        return std::nullopt;

    // from_chars takes no leading plus, so it is dropped here; the shape check has already refused
    // a second sign.
    if (text.front() == '+')
        text.remove_prefix (1);

    return wholeTextAs<double> (text);
}

std::optional<int> readDigits (std::string_view text)
{
    // No sign is allowed. "2147483648" passes this test but does not fit an int, so wholeTextAs
    // gives nothing.
    if (text.empty() || digitsFrom (text, 0) != text.size())
        return std::nullopt;

    return wholeTextAs<int> (text);
}
} // namespace StrictText
