#pragma once

#include "AttachedButton.h"
#include "AttachedKnob.h"
#include "KLookAndFeel.h"

// Gives every knob the same configuration and binds it to a parameter last,
// once its style and look are in place.
void setupKnob (AttachedKnob& knob,
                juce::Component& parent,
                juce::AudioProcessorValueTreeState& state,
                KLookAndFeel& lookAndFeel,
                const juce::String& parameterId);

// Gives every toggle button the same configuration and binds it to a
// parameter. The listener is registered before the binding, so when the
// parameter is already on it hears the binding's first update as a click.
void setupToggleButton (AttachedButton& button,
                        bool showNow,
                        juce::Component& parent,
                        juce::Button::Listener* listener,
                        juce::AudioProcessorValueTreeState& state,
                        KLookAndFeel& lookAndFeel,
                        const juce::String& text,
                        const juce::String& parameterId);
