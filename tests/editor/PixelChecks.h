#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <functional>

// Pixel-level checks for components painted into images.
namespace PixelChecks
{
inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Blending rounds each channel a little differently from the colour written.
inline bool closeColours (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance
        && std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

// The smallest rectangle within the area that holds every pixel passing the test.
inline juce::Rectangle<int> boundsWhere (const juce::Image& image,
                                         juce::Rectangle<int> area,
                                         const std::function<bool (juce::Colour)>& test)
{
    juce::Rectangle<int> bounds;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (! test (image.getPixelAt (x, y)))
                continue;

            const juce::Rectangle<int> pixel (x, y, 1, 1);
            bounds = bounds.isEmpty() ? pixel : bounds.getUnion (pixel);
        }
    }

    return bounds;
}
} // namespace PixelChecks
