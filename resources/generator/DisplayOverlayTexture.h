#pragma once

#include <juce_graphics/juce_graphics.h>

// The pastel, grainy sheen laid over the band display: warm and fairly opaque
// at the top left, fading to nearly clear at the bottom right.
class DisplayOverlayTexture
{
public:
    juce::Image render() const;

private:
    static juce::Colour tintAt (float u, float v);
    static float opacityAt (float u, float v);
};
