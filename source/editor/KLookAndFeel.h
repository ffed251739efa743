#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's look: knobs are frames of a pre-rendered filmstrip, toggle
// buttons a thin outline whose colour shows the state, and the knobs' value
// pop-up a flat grey box in the embedded Inter Bold font. Everything else keeps
// the framework's dark scheme.
class KLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Where one filmstrip frame comes from and where it lands.
    struct FilmstripFrame
    {
        juce::Rectangle<int> source;
        juce::Rectangle<int> destination;
    };

    KLookAndFeel();
    ~KLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics& g,
                         juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawBubble (juce::Graphics& g,
                     juce::BubbleComponent& bubble,
                     const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;

    juce::Font getSliderPopupFont (juce::Slider& slider) override;

    // The frame of a vertical strip of square frames (as wide as the strip)
    // that shows a knob position, and the square it is drawn into: the
    // largest one with an even side that fits the area, centred in it.
    static FilmstripFrame filmstripFrame (int stripWidth,
                                          int stripHeight,
                                          float sliderPosProportional,
                                          juce::Rectangle<int> area);

private:
    juce::Typeface::Ptr buttonTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KLookAndFeel)
};
