/*
 * Decodes the embedded knob filmstrip and display overlay with JUCE's format detection. Each call
 * decodes afresh and returns an invalid image if the bytes cannot be read.
 */
#pragma once

#include "TarvoBinaryData.h"

#include <juce_graphics/juce_graphics.h>

namespace ResourceImages
{
inline juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
}

inline juce::Image knobFilmstrip()
{
    return decode (TarvoBinaryData::knobFilmstripPng, TarvoBinaryData::knobFilmstripPngSize);
}

inline juce::Image displayOverlay()
{
    return decode (TarvoBinaryData::displayOverlayPng, TarvoBinaryData::displayOverlayPngSize);
}
} // namespace ResourceImages
