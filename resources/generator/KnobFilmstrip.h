#pragma once

#include <juce_graphics/juce_graphics.h>

// The rotary knob as a vertical strip of frames, one per pointer position:
// a black face in a bevelled metal rim with a soft shadow, on transparency.
class KnobFilmstrip
{
public:
    juce::Image render() const;

private:
    juce::Image renderKnobBody() const;
    void paintShadow (juce::Graphics& g) const;
    void paintRim (juce::Graphics& g) const;
    void paintFace (juce::Graphics& g) const;
    void paintPointer (juce::Graphics& g, int frame) const;
};
