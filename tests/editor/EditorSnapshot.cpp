// Renders the whole editor, with the processor fed a test signal so the band
// traces and gain-reduction markers move, into a PNG file.
#include "TarvoAudioProcessor.h"
#include "TarvoAudioProcessorEditor.h"

#include <cmath>
#include <iostream>

namespace
{
// A few partials per band with a slow pulse, loud enough for every band to clip.
void fillTestSignal (juce::AudioBuffer<float>& block, int startSample, double sampleRate)
{
    const double partials[] = { 55.0, 110.0, 330.0, 700.0, 1600.0, 3100.0, 6000.0, 11000.0 };

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const double t = (startSample + i) / sampleRate;
        const double pulse = 0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * t);
        double value = 0.0;

        for (double frequency : partials)
            value += std::sin (juce::MathConstants<double>::twoPi * frequency * t);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.setSample (ch, i, static_cast<float> (0.25 * pulse * value));
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: " << argv[0] << " output.png\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    TarvoAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& tarvoEditor = dynamic_cast<TarvoAudioProcessorEditor&> (*editor);
    tarvoEditor.stopTimer();

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int n = 0; n < 400; ++n)
    {
        fillTestSignal (block, n * blockSize, sampleRate);
        processor.processBlock (block, midi);

        // Several display frames, so the held gain reduction settles as on screen.
        if (n % 10 == 0)
        {
            tarvoEditor.timerCallback();
            tarvoEditor.bandDisplay.createComponentSnapshot (tarvoEditor.bandDisplay.getLocalBounds());
        }
    }

    for (int tick = 0; tick < 40; ++tick)
        tarvoEditor.timerCallback();

    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (snapshot, stream))
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << output.getFullPathName() << "\n";
    return 0;
}
