#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Readers of text that comes from outside (a saved state, a command line),
// each taking the whole text or nothing, the same in every locale.
namespace StrictText
{
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF and
// no sequence cut short, so no later step can be led past the text's end.
bool isValidUtf8 (std::string_view text);

// The length of the valid UTF-8 sequence that starts at the position, and
// the code point it stands for; nothing when the bytes there are no such
// sequence, so that a caller can tell each stray byte apart.
struct Utf8Character
{
    std::size_t length;
    char32_t codePoint;
};

std::optional<Utf8Character> utf8CharacterAt (std::string_view text, std::size_t position);

// An optional sign, digits with an optional point and fraction, an optional
// exponent, and nothing else: no white space, inf, nan or hexadecimal. A
// number too large or too small for a double is nothing too.
std::optional<double> readDecimal (std::string_view text);

// Decimal digits alone, as an int they fit in.
std::optional<int> readDigits (std::string_view text);
} // namespace StrictText
