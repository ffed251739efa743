#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A knob and its binding to one parameter. The attachment is declared last so
// that it dies first, unhooking itself while the slider still exists.
struct AttachedKnob
{
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
