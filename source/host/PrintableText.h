#pragma once

#include <juce_core/juce_core.h>

// Text that comes from a file (a chunk name in libsndfile's notes, say) is
// printed only as plain ASCII, so that no byte of it can move the cursor or
// recolour the terminal it is printed on.
namespace PrintableText
{
// Printable ASCII and line ends are kept, anything else becomes '?'.
juce::String fromBytes (const char* text);
} // namespace PrintableText
