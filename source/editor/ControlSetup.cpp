/*
 * Applies one shared set-up to the editor's knobs and toggle buttons, adding each to the parent,
 * styling it and binding it to its parameter.
 */
#include "ControlSetup.h"

namespace
{
// The framework's default of two seconds leaves the value bubble up too long
// after the pointer merely passed over a knob.
constexpr int popupHoverTimeoutMs = 1000;
} // namespace

void setupKnob (AttachedKnob& knob,
                juce::Component& parent,
                juce::AudioProcessorValueTreeState& state,
                KLookAndFeel& lookAndFeel,
                const juce::String& parameterId)
{
    auto& slider = knob.slider;
    parent.addAndMakeVisible (slider);
    // Shows the value while dragging and while hovering, parented to the editor so the bubble can
    // reach beyond the knob.
    slider.setPopupDisplayEnabled (true, true, &parent, popupHoverTimeoutMs);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // No text box, so the value shows only in the bubble.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setLookAndFeel (&lookAndFeel);
    // The new binding replaces any earlier one, so calling this twice rebinds the knob instead of
    // leaving two bindings.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
}

void setupToggleButton (AttachedButton& button,
                        bool showNow,
                        juce::Component& parent,
                        juce::Button::Listener* listener,
                        juce::AudioProcessorValueTreeState& state,
                        KLookAndFeel& lookAndFeel,
                        const juce::String& text,
                        const juce::String& parameterId)
{
    auto& textButton = button.button;

    // This only ever turns visibility on, and adding it as a child leaves visibility unchanged, so
    // a button not shown now stays hidden until the owner shows it.
    if (showNow)
        textButton.setVisible (true);

    parent.addChildComponent (textButton);
    textButton.setLookAndFeel (&lookAndFeel);
    textButton.setButtonText (text);
    textButton.setClickingTogglesState (true);
    // Starts off without notifying, and the binding then brings in the parameter's value.
    textButton.setToggleState (false, juce::dontSendNotification);
    textButton.addListener (listener);
    button.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, parameterId, textButton);
}
