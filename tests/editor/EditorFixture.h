#pragma once

#include "MessageLoop.h"
#include "TarvoAudioProcessor.h"
#include "TarvoAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <memory>

// Mono or stereo at 48 kHz, as a host lays out and prepares the processor.
inline void prepareWithChannels (TarvoAudioProcessor& processor, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.prepareToPlay (48000.0, 512);
}

// A processor with its editor, the editor's timer stopped so that a test
// runs each tick itself.
class EditorFixture : public ::testing::Test
{
protected:
    void prepare (int channels = 2)
    {
        prepareWithChannels (processor, channels);
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<TarvoAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->stopTimer();
    }

    void setParameter (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float parameterValue (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    void TearDown() override
    {
        editor.reset();
        dispatchPendingMessages();
    }

    TarvoAudioProcessor processor;
    std::unique_ptr<TarvoAudioProcessorEditor> editor;
};
