#include "PrintableText.h"

namespace PrintableText
{
juce::String fromBytes (const char* text)
{
    juce::String printable;

    for (auto* byte = reinterpret_cast<const unsigned char*> (text); byte != nullptr && *byte != 0; ++byte)
        printable << ((*byte >= 0x20 && *byte < 0x7f) || *byte == '\n' ? static_cast<char> (*byte) : '?');

    return printable;
}
} // namespace PrintableText
