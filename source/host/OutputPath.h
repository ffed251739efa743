#pragma once

#include <juce_core/juce_core.h>

// Where tarvo-render may write. The output is a new file or replaces a
// regular one, and never the input, whatever name reaches it: another
// spelling of its path, a link, or a second hard link are all the same file.
namespace OutputPath
{
// Checks the requested output against the input (none for a generated
// signal) and gives the file to write: the requested one, or the file a link
// points to, so that the link stays and its target gets the render.
juce::Result resolve (const juce::File& requested, const juce::File& input, juce::File& resolved);

// The path of a name in a folder, joined as text: juce::File::getChildFile
// would fold a "/.." in the folder's path away, where the system follows it.
juce::String inFolder (const juce::String& folder, const juce::String& name);
} // namespace OutputPath
