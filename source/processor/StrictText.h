#pragma once

#include <optional>
#include <string_view>

// Readers of text that comes from outside (a saved state, a command line),
// each taking the whole text or nothing, the same in every locale.
namespace StrictText
{
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF and
// no sequence cut short, so no later step can be led past the text's end.
bool isValidUtf8 (std::string_view text);

// An optional sign, digits with an optional point and fraction, an optional
// exponent, and nothing else: no white space, inf, nan or hexadecimal. A
// number too large or too small for a double is nothing too.
std::optional<double> readDecimal (std::string_view text);

// Decimal digits alone, as an int they fit in.
std::optional<int> readDigits (std::string_view text);
} // namespace StrictText
