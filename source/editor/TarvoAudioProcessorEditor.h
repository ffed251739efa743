/*
 * Declares the plug-in window, which polls the processor from a timer and hands its state to the
 * band display. It reacts to bypass clicks and display presses. The members are public so that
 * tests or other editor code can reach them.
 */
#pragma once

#include "AttachedButton.h"
#include "AttachedKnob.h"
#include "DigiDisplay.h"
#include "KLookAndFeel.h"
#include "TVDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Only a reference is held, so a declaration is enough here.
class TarvoAudioProcessor;

// The plug-in's window: a fixed 600 by 275 panel, shown 10 % larger, with
// eleven knobs, the band display, the hovered band's solo button and two
// loudness read-outs. Every caption is part of the background image.
class TarvoAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public juce::Timer,
                                  public juce::Button::Listener,
                                  public juce::ChangeListener
{
public:
    // Used to index both the editor's arrays and the display's per-band arrays.
    static constexpr int numBands = 8;

    TarvoAudioProcessorEditor (TarvoAudioProcessor& p, juce::AudioProcessorValueTreeState& vts);
    ~TarvoAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    // Pass -1 to hide every solo button that is not on; bypass forces -1.
    void updateSoloButtonVisibility (int band);

    // Starts at -2 so the first call with -1 takes effect.
    int soloVisibilityBand = -2;
    int numChannels = 0;
    // The readout interval is refreshHz / 3 ticks, so the value must stay at least 3.
    int refreshHz = 60;
    TarvoAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    KLookAndFeel editorLookAndFeel;
    int tickCount = 0;
    // Chooses which read-out the next refresh updates.
    int readoutToggle = 0;
    AttachedKnob bandThresholdKnobs[numBands];
    AttachedKnob thresholdKnob;
    AttachedKnob mixKnob;
    AttachedKnob softnessKnob;
    AttachedButton bypassButton;
    AttachedButton soloButtons[numBands];
    DigiDisplay inputLoudnessDisplay;
    DigiDisplay outputLoudnessDisplay;
    TVDisplay bandDisplay;
    juce::Image backgroundImage;

private:
    void resetControls();
    bool acceptsProcessorChannels();
    void handOverToBandDisplay();
    void refreshReadout();
    void showOutputLoudness();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvoAudioProcessorEditor)
};
