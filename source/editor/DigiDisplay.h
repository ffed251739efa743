#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One short line of text in the manner of a digital read-out: cyan monospaced
// characters on a black field, with a soft glint in the top-left corner and a
// grey line at each side. The owner writes `text` and repaints.
class DigiDisplay : public juce::Component
{
    juce::Typeface::Ptr typeface;

public:
    DigiDisplay();
    ~DigiDisplay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DigiDisplay)
};
