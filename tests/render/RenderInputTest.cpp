#include "CaseNames.h"
#include "RenderFiles.h"
#include "RenderedFiles.h"

#include <gtest/gtest.h>

// The test signal tarvo-render makes itself.
namespace
{
// FNV-1a over the bits of every sample, channel by channel.
juce::uint64 checksumOf (const juce::AudioBuffer<float>& audio)
{
    juce::uint64 hash = 0xcbf29ce484222325ull;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (audio.getReadPointer (channel));

        for (size_t i = 0; i < static_cast<size_t> (audio.getNumSamples()) * sizeof (float); ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }

    return hash;
}

struct GeneratedCase
{
    const char* name;
    const char* seconds;
    const char* sampleRate;
    const char* blockSize;
    juce::uint64 checksum;
};

void PrintTo (const GeneratedCase& generated, std::ostream* stream)
{
    *stream << generated.name;
}

class GeneratedSignal : public RenderFiles, public ::testing::WithParamInterface<GeneratedCase>
{
};
} // namespace

// The test signal is made block by block, and normalised by a peak that only
// the whole of it has: bypassed, it must come out with the same bits as when
// it was made whole at once (the checksums), whatever the block size. They
// hold for this platform's maths library.
TEST_P (GeneratedSignal, KeepsItsBitsWhateverTheBlockSize)
{
    const auto& generated = GetParam();

    const auto run = render ({ "--generate", generated.seconds, "--sample-rate", generated.sampleRate, "--block",
                               generated.blockSize, "--param", "bypass=on", "--output", "output.wav" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    const auto reader = readWav (folder.getChildFile ("output.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (checksumOf (readSamples (*reader)), generated.checksum);
}

INSTANTIATE_TEST_SUITE_P (
    Signals, GeneratedSignal,
    ::testing::Values (GeneratedCase { "ShortestAtTheLowestRateInSingleFrames", "0.001", "8000", "1", 10284611157379596045ull },
                       GeneratedCase { "BeatsInSingleFrames", "0.6", "44100", "1", 5113805784899324483ull },
                       GeneratedCase { "BeatsInDefaultBlocks", "0.6", "44100", "512", 5113805784899324483ull },
                       GeneratedCase { "HighestRateInLargestBlocks", "1.7", "384000", "8192", 337143079035944501ull },
                       GeneratedCase { "SeveralChordChangesInOddBlocks", "9", "48000", "100", 10314232943726032849ull }),
    caseName<GeneratedCase>);

// Made block by block, the test signal takes the same memory however long it
// is. Held whole, five minutes at 48 kHz would take about 110 MB more than
// five seconds.
TEST_F (RenderFiles, MemoryDoesNotGrowWithTheLengthOfTheGeneratedSignal)
{
    const auto peakFor = [this] (const char* seconds)
    {
        const auto run = render ({ "--generate", seconds, "--sample-rate", "48000", "--output", "rendered.wav" });
        EXPECT_EQ (run.exitCode, 0) << run.printed;
        return run.peakKilobytes;
    };

    const auto shortPeak = peakFor ("5");
    const auto longPeak = peakFor ("300");

    std::cout << "Peak memory: " << shortPeak << " kB for 5 s, " << longPeak << " kB for 300 s\n";
    EXPECT_LT (longPeak - shortPeak, 16 * 1024);
}
