#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// A brushed aluminium ground: long horizontal grain over a soft vertical
// light fall-off, deterministic for a given size.
class BrushedMetal
{
public:
    BrushedMetal (int width, int height);

    juce::Image render() const;

private:
    std::vector<float> grainRow (juce::Random& noise) const;
    float lightAt (float v) const;

    int width;
    int height;
};
