// Message-thread cost of one paint of the band display at the editor's size,
// as the editor's timer asks for sixty times a second.
#include "TVDisplay.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace
{
constexpr int displayWidth = 510;
constexpr int displayHeight = 120;

// Slot maxima and minima as the processor's rings hold them for busy music:
// a waveform under a slowly moving envelope. A slot spans more periods the
// higher the band, so the higher bands' columns reach over most of the
// envelope and the lowest ones are thin.
struct TraceRings
{
    std::atomic<float> maxima[TVDisplay::numBands][TVDisplay::traceSlots] {};
    std::atomic<float> minima[TVDisplay::numBands][TVDisplay::traceSlots] {};

    TraceRings()
    {
        juce::Random random (3);

        for (int band = 0; band < TVDisplay::numBands; ++band)
        {
            const auto bandIndex = static_cast<float> (band);

            for (int slot = 0; slot < TVDisplay::traceSlots; ++slot)
            {
                const auto position = static_cast<float> (slot);
                const float envelope = 0.3f + 0.4f * std::abs (std::sin (position * 0.01f + bandIndex));
                const float centre = envelope * std::sin (position * (0.03f + 0.02f * bandIndex) + bandIndex);
                const float spread = envelope * (0.05f + 0.12f * bandIndex) * (0.5f + 0.5f * random.nextFloat());
                maxima[band][slot] = centre + spread;
                minima[band][slot] = centre - spread;
            }
        }
    }
};

void displayPaint (benchmark::State& state)
{
    const auto tracedBands = static_cast<int> (state.range (0));
    const juce::ScopedJuceInitialiser_GUI juce;
    auto rings = std::make_unique<TraceRings>();
    TVDisplay display;
    display.setSize (displayWidth, displayHeight);
    display.traceWriteIndex = 517;

    // Typical reductions, from a trace at part of its brightness to a fully
    // opaque one.
    const float gainReductions[TVDisplay::numBands] { -0.8f, -1.5f, -2.2f, -3.0f, -1.2f, -4.0f, -0.5f, -2.6f };

    for (int band = 0; band < TVDisplay::numBands; ++band)
    {
        display.gainReduction[band] = gainReductions[band];

        if (band < tracedBands)
        {
            display.maxTrace[band] = rings->maxima[band];
            display.minTrace[band] = rings->minima[band];
        }
    }

    juce::Image window (juce::Image::ARGB, displayWidth, displayHeight, true, juce::NativeImageType());

    for (auto _ : state)
    {
        juce::Graphics g (window);
        display.paint (g);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (displayPaint)->Arg (0)->Arg (TVDisplay::numBands)->Unit (benchmark::kMicrosecond);
