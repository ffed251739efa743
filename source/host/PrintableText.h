#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

// Every name and value tarvo-render prints (a path, an argument, a chunk
// name in libsndfile's notes) goes through here, so that none of them can
// start a line of its own, move the cursor or recolour the terminal, and
// any name, whatever its bytes, can still be told from the others.
namespace PrintableText
{
// UTF-8 text as it stands, with control characters (the line separators and
// the marks that turn the text's direction among them), backslashes and
// bytes that are not UTF-8 as visible escapes: \n, \t, \r, \\ and \xHH
// (\x1B, \xE9), one \xHH per byte.
juce::String escaped (std::string_view bytes);

// A path, escaped, as the user can find it again: a relative one after the
// working folder's name where that can be had (not once the folder has been
// deleted, say), as given otherwise.
juce::String path (const std::string& bytes);
} // namespace PrintableText
