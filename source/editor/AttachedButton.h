#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A toggle button and its binding to one parameter. The attachment is declared
// last so that it dies first, unhooking itself while the button still exists.
struct AttachedButton
{
    juce::TextButton button;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};
