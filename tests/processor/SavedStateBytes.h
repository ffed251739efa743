#pragma once

#include <cstdint>
#include <string>

// Saved states byte by byte, as JUCE's copyXmlToBinary lays them out: a
// magic word, the length of the text (both little-endian), the text, a NUL.
// Tests build hostile ones from these without any XML writer in the way.
namespace SavedStateBytes
{
inline constexpr std::uint32_t magic = 0x21324356;
inline constexpr std::size_t headerSize = 8;

inline void appendWord (std::string& bytes, std::uint32_t word)
{
    for (unsigned shift = 0; shift < 32; shift += 8)
        bytes.push_back (static_cast<char> ((word >> shift) & 0xffu));
}

// The header declaring this length, then whatever follows.
inline std::string withDeclaredLength (std::uint32_t declaredLength, const std::string& rest)
{
    std::string bytes;
    appendWord (bytes, magic);
    appendWord (bytes, declaredLength);
    return bytes + rest;
}

// A text laid out as the plug-in lays its own out.
inline std::string ofText (const std::string& text)
{
    return withDeclaredLength (static_cast<std::uint32_t> (text.size()), text + '\0');
}

// The text of a state laid out that way.
inline std::string textOf (const std::string& state)
{
    return state.substr (headerSize, state.size() - headerSize - 1);
}
} // namespace SavedStateBytes
