#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The editor's panel at twice its 600 x 275 size: brushed metal with every
// caption, the knob frame and the shadows under the knobs, placed around the
// controls that the editor lays over it.
class BackgroundArtwork
{
public:
    explicit BackgroundArtwork (juce::Typeface::Ptr captionTypeface);

    juce::Image render() const;

private:
    // A caption printed across the knob frame's line, which breaks for it.
    struct FrameLabel
    {
        juce::String text;
        juce::Font font;
        juce::Point<float> centre;
        juce::Colour colour;

        juce::Rectangle<float> area() const;
    };

    juce::Font captionFont (float height, float tracking) const;
    std::vector<FrameLabel> frameLabels() const;
    void paintEngravedText (juce::Graphics& g, const juce::String& text, juce::Font font,
                            juce::Rectangle<float> area, juce::Justification justification,
                            juce::Colour colour) const;
    void paintPanelEdges (juce::Graphics& g) const;
    void paintRecesses (juce::Graphics& g) const;
    void paintKnobShadows (juce::Graphics& g) const;
    void paintKnobFrame (juce::Graphics& g, const std::vector<FrameLabel>& labels) const;
    void paintFrameLabels (juce::Graphics& g, const std::vector<FrameLabel>& labels) const;
    void paintTitleBlock (juce::Graphics& g) const;
    void paintBandMark (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintLoudnessCaption (juce::Graphics& g) const;
    void paintOverallArrow (juce::Graphics& g) const;
    void paintSideKnobCaptions (juce::Graphics& g) const;

    juce::Typeface::Ptr typeface;
};
