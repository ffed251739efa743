#pragma once

#include "TarvoAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

// A processor prepared the way a host prepares it, with helpers to change
// parameters as a host would and to run blocks.
class ProcessorFixture : public ::testing::Test
{
protected:
    void prepare (double rate = 44100.0, int block = 512, int channels = 2)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        processor->prepareToPlay (rate, block);
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    std::unique_ptr<TarvoAudioProcessor> processor = std::make_unique<TarvoAudioProcessor>();
};
