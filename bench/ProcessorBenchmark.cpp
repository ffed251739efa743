// CPU cost of the processor and of its heaviest unit, per host block.
#include "ClipperEngine.h"
#include "HalfBandOversampler.h"
#include "JointDetector.h"
#include "TarvoAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// Builds one block of a 110 Hz tone at 0.4, a 2500 Hz tone at 0.2 and noise within ±0.05, so peaks
// stay within 0.65. The fixed seed gives every benchmark and every run the same samples.
juce::AudioBuffer<float> musicLikeBlock (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> block (numChannels, numSamples);
    juce::Random random (7);

    for (int i = 0; i < numSamples; ++i)
    {
        // Time in seconds of sample i: at 48 kHz, sample 480 is t = 0.01, where the 110 Hz tone
        // has run 1.1 cycles.
        const double t = i / sampleRate;
        const auto value = static_cast<float> (0.4 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                                               + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 2500.0 * t))
                         + 0.1f * (random.nextFloat() - 0.5f);

        // Every channel gets the same value, so the stereo channels are identical.
        for (int ch = 0; ch < numChannels; ++ch)
            block.setSample (ch, i, value);
    }

    return block;
}

// The whole processor per host block, at the sample rate in range(0) and the block size in
// range(1).
void processorBlock (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    // Declared before the processor, so it is destroyed after it and outlives the processor's
    // whole life.
    const juce::ScopedJuceInitialiser_GUI juce;
    TarvoAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    // Built once outside the loop, so making the signal is never timed.
    const auto input = musicLikeBlock (2, blockSize, sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // processBlock works in place; refilling from input each iteration keeps every pass on the
        // same signal rather than on the previous pass's output.
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // Samples per second divided by the sample rate is how many instances
    // one core could run in real time.
    state.SetItemsProcessed (state.iterations() * blockSize);
}

// The eight band filters of the crossover alone, as the processor runs them.
void crossoverBlock (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    const juce::ScopedJuceInitialiser_GUI juce;
    TarvoAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto input = musicLikeBlock (2, blockSize, sampleRate);
    // One two-channel buffer per band, each blockSize long; bandFilters.process writes the bands
    // into them through bands.data().
    std::vector<juce::AudioBuffer<float>> bands (TarvoAudioProcessor::numBands, juce::AudioBuffer<float> (2, blockSize));

    for (auto _ : state)
    {
        // The input is only read here, so unlike processorBlock it needs no refill per iteration.
        processor.bandFilters.process (input, bands.data(), blockSize);
        benchmark::DoNotOptimize (bands.front().getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void engineBlock (benchmark::State& state)
{
    ClipperEngine engine;
    // range(0) is 0 or 1 by the registration below; it is set before prepare, in the same order
    // BandEngines uses.
    engine.osRequested = static_cast<int> (state.range (0));
    engine.setClipperKnee (0.14f);
    engine.prepare (2, 512, 48000.0);
    engine.setThreshold (-5.0f);
    const auto input = musicLikeBlock (2, 512, 48000.0);
    juce::AudioBuffer<float> block (2, 512);

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        engine.process (block, 512);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * 512);
}

// Eight stereo engines at 48 kHz, oversampled, each with its own threshold,
// as the processor's band engines are.
constexpr int numBandEngines = 8;
// Shared by the engines' preparation and by every block they are given.
constexpr int bandBlockSize = 512;

// Holds the engines next to a parallel array of pointers to them, the form JointDetector::run
// takes. The pointers lead into this object's own engines, so a copy would still point at the
// original's.
struct BandEngines
{
    BandEngines()
    {
        for (int band = 0; band < numBandEngines; ++band)
        {
            engines[band].osRequested = 1;
            engines[band].setClipperKnee (0.14f);
            engines[band].prepare (2, bandBlockSize, 48000.0);
            // Thresholds step down one dB per band: band 0 at -5 dB, band 3 at -8 dB, band 7 at
            // -12 dB.
            engines[band].setThreshold (-5.0f - static_cast<float> (band));
            pointers[band] = &engines[band];
        }
    }

    ClipperEngine engines[numBandEngines];
    ClipperEngine* pointers[numBandEngines];
};

// The band engines over a block, one after another (0) or with their
// detectors run together (1).
void bandEngines (benchmark::State& state)
{
    const bool together = state.range (0) != 0;
    // Flushes denormals to zero for the whole benchmark, as a host's audio callback does.
    const juce::ScopedNoDenormals noDenormals;
    BandEngines bands;
    auto& engines = bands.engines;
    const auto input = musicLikeBlock (2, bandBlockSize, 48000.0);
    std::vector<juce::AudioBuffer<float>> blocks (numBandEngines, input);

    for (auto _ : state)
    {
        // Each engine works in place, so every band's block is refilled before each pass.
        for (auto& block : blocks)
            block.makeCopyOf (input, true);

        if (together)
        {
            // Three passes: every engine starts its block, then the joint detector runs over all
            // eight, then every engine finishes, so detection sees all the bands between start and
            // finish.
            for (int band = 0; band < numBandEngines; ++band)
                engines[band].startBlock (blocks[static_cast<size_t> (band)], bandBlockSize);

            JointDetector::run (bands.pointers, numBandEngines);

            for (int band = 0; band < numBandEngines; ++band)
                engines[band].finishBlock (blocks[static_cast<size_t> (band)], bandBlockSize);
        }
        else
        {
            // The other case: each engine runs its whole block, detector included, before the next
            // begins.
            for (int band = 0; band < numBandEngines; ++band)
                engines[band].process (blocks[static_cast<size_t> (band)], bandBlockSize);
        }

        benchmark::DoNotOptimize (blocks.front().getReadPointer (0));
    }

    // Counted as one host block of samples per iteration, not eight, so the rate compares with the
    // processor's.
    state.SetItemsProcessed (state.iterations() * bandBlockSize);
}

// The band engines' detectors alone, one after another (0) or together (1),
// over one started block's levels, restored before each run.
void bandDetectors (benchmark::State& state)
{
    const bool together = state.range (0) != 0;
    const juce::ScopedNoDenormals noDenormals;
    BandEngines bands;
    auto& engines = bands.engines;
    // Each engine's levelScratch as startBlock left it on its own fresh block, kept as a copy to
    // restore from.
    std::vector<juce::AudioBuffer<float>> levels;

    for (auto& engine : engines)
    {
        auto block = musicLikeBlock (2, bandBlockSize, 48000.0);
        engine.startBlock (block, bandBlockSize);
        levels.push_back (engine.levelScratch);
    }

    for (auto _ : state)
    {
        // Restored before each run, so every iteration detects from the same levels as the first.
        for (int band = 0; band < numBandEngines; ++band)
            engines[band].levelScratch.makeCopyOf (levels[static_cast<size_t> (band)], true);

        if (together)
            JointDetector::run (bands.pointers, numBandEngines);
        else
            for (auto& engine : engines)
                engine.detect();

        benchmark::DoNotOptimize (engines[0].levelScratch.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * bandBlockSize);
}

// One engine's way up to twice the rate and back for a stereo block, through
// JUCE's half-band stage (0) and through ours (1), which gives the same samples.
void oversamplerRoundTrip (benchmark::State& state)
{
    // range(1) is the block size; range(0) picks the stage below.
    const auto blockSize = static_cast<int> (state.range (1));
    const auto input = musicLikeBlock (2, blockSize, 48000.0);
    juce::AudioBuffer<float> output (2, blockSize);
    auto outputBlock = juce::dsp::AudioBlock<float> (output);
    const auto inputBlock = juce::dsp::AudioBlock<const float> (input);

    if (state.range (0) == 0)
    {
        using Filter = juce::dsp::Oversampling<float>;
        // Two channels, for the stereo block.
        Filter juceStage (2);
        // Starts from no stages, so the one added below is the only one: a factor of two.
        juceStage.clearOversamplingStages();
        // Up and down use transition width 0.05 at -90 dB and 0.06 at -75 dB, the same pairs given
        // to HalfBandOversampler below, so the two cases compare equal filters.
        juceStage.addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
        // Sized for the block before timing starts.
        juceStage.initProcessing (static_cast<size_t> (blockSize));

        for (auto _ : state)
        {
            // Up fills the stage's own buffer at twice the rate; down brings it back into output
            // at the block's length.
            juceStage.processSamplesUp (inputBlock);
            juceStage.processSamplesDown (outputBlock);
            benchmark::DoNotOptimize (output.getReadPointer (0));
        }
    }
    else
    {
        HalfBandOversampler oversampler;
        oversampler.prepare (2, blockSize, { 0.05f, -90.0f }, { 0.06f, -75.0f });

        for (auto _ : state)
        {
            oversampler.processSamplesUp (inputBlock);
            oversampler.processSamplesDown (outputBlock);
            benchmark::DoNotOptimize (output.getReadPointer (0));
        }
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

// Pairs of sample rate and block size, read as range(0) and range(1).
BENCHMARK (processorBlock)
    ->Args ({ 44100, 512 })
    ->Args ({ 44100, 64 })
    ->Args ({ 44100, 128 })
    ->Args ({ 48000, 512 })
    ->Args ({ 48000, 128 })
    ->Args ({ 96000, 512 })
    ->Args ({ 192000, 64 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (crossoverBlock)
    ->Args ({ 44100, 512 })
    ->Args ({ 44100, 64 })
    ->Args ({ 48000, 512 })
    ->Args ({ 48000, 128 })
    ->Args ({ 96000, 512 })
    ->Args ({ 192000, 64 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (engineBlock)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (bandEngines)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (bandDetectors)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
// Every pairing of stage and block size: JUCE's and ours, each at 64 and at 512.
BENCHMARK (oversamplerRoundTrip)->ArgsProduct ({ { 0, 1 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
